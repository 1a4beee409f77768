// SPDX-License-Identifier: MIT
// Names shown to the user. A file name is outside input: its bytes must not
// reach a terminal as commands, nor make one name look like another. Both
// tools walk a name the same way, as the user's character set (LC_CTYPE,
// once the tool has called setlocale) reads it: a character the C library
// finds printable is shown as it is, and every byte of anything else is
// not: control bytes, C1 controls, stray or cut-short sequences, and the
// characters that print as nothing or turn the direction of the text around
// them, which the C library finds printable all the same (Unicode's format
// characters, the line and paragraph separators: invisible_characters.h).
// kivpack shows such a byte as "?" on a terminal, and vosket in its refusal
// of a malformed SOURCE_DATE_EPOCH; kivunpack, whose output is read by
// people and scripts alike, as an octal escape, always.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Appends `name` to `line`; on a terminal, every byte below 20 hex and 7F
// becomes "?".
void append_name(std::string& line, std::string_view name, bool terminal);

// Appends `name` with every byte that does not print as a character shown
// as "?".
void append_printable_name(std::string& line, std::string_view name);

// Appends `text` with every byte that does not print as a character shown
// as a three-digit octal escape ("\233"), and the characters that would
// make it ambiguous escaped too: "\" as "\\" and `"` as `\"`; for a `name`,
// also "/" as "\057", so that a name holding "/" never reads as a path.
void append_escaped_text(std::string& line, std::string_view text, bool name);

// Appends the three-digit octal escape of one byte.
void append_octal_escape(std::string& line, unsigned char byte);

}  // namespace common
