// SPDX-License-Identifier: MIT
// The characters of the user's character set, as the host reads them: on
// POSIX hosts the one LC_CTYPE names, by the C library (user_characters.cpp);
// on Windows UTF-8, the form in which the tools hold names there and which
// the console is given as UTF-16 (user_characters_windows.cpp).
#pragma once

#include <cstddef>
#include <cwchar>
#include <string_view>

namespace common {

struct user_character {
  std::size_t length = 0;  // 0 for a NUL, a byte that starts nothing or a cut-short sequence
  char32_t code = 0;
  bool prints = false;  // the C library's or the system's view, before invisible_characters.h
};

// The character that starts `text` (not empty), read on from `state`,
// which a length of 0 leaves to start afresh.
user_character read_user_character(std::string_view text, std::mbstate_t& state);

}  // namespace common
