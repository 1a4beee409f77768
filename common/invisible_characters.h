// SPDX-License-Identifier: MIT
// The characters that print as nothing, or that move or reshape the text
// around them, while the C library calls them printable: the format
// characters (general category Cf: soft hyphen, zero-width space and
// joiners, the byte order mark, the direction marks, embeddings, overrides
// and isolates, tags), the line separator (Zl) and the paragraph separator
// (Zp). Two names that differ only in them look alike on a terminal, and
// the direction controls reorder what follows them, so the tools never
// show them as themselves. Every Bidi_Control character is among them.
#pragma once

namespace common {

bool is_invisible_character(char32_t character);

}  // namespace common
