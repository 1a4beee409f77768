// SPDX-License-Identifier: MIT
// Names shown on a terminal. A file name is outside input: its bytes must
// not reach a terminal as commands, so what would not print as itself is
// shown as "?". Redirected output keeps the bytes.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Appends `name` to `line`; on a terminal, every byte below 20 hex and 7F
// becomes "?".
void append_name(std::string& line, std::string_view name, bool terminal);

// Appends `name` as a terminal under the user's character set (LC_CTYPE,
// once the tool has called setlocale) shows it: every character that the C
// library finds printable stays, and every byte of anything else becomes
// "?": control bytes, C1 controls, stray or cut-short sequences.
void append_printable_name(std::string& line, std::string_view name);

}  // namespace common
