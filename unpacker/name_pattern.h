// SPDX-License-Identifier: MIT
// The shell patterns of MEMBER, matched character by character in the
// user's character set, as the host reads it (user_characters.h): "*" any run of characters ("/" too), "?" one
// character,
// "[...]" one character of a bracket expression, with "!" or "^" first to
// take the others, ranges by the characters' values and classes such as
// [:upper:], and "\" to take the next character as it is. Only a letter A to
// Z or a to z written as itself, in brackets too, matches without regard to
// case, as DOS compares names; a class, a range and every other character
// keep their meaning ("[Z-a]" takes "_", "[É]" takes "É" and not "é"). A
// byte that begins no character of the character set is a character of its
// own that only that byte matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string_view>
#include <vector>

namespace kivunpack {

// A character of a name: its wide character, or a byte that is none.
using name_character = std::uint32_t;

// One item of a bracket expression; `nothing` stands for a term that names
// no single character and for a range that a class ends: both take nothing.
struct bracket_item {
  enum class kind : unsigned char { character, range, named_class, nothing } what = kind::character;
  name_character first = 0;      // the character, or the range's first
  name_character last = 0;       // the range's last
  std::wctype_t char_class = 0;  // for a class; 0 for a name the locale does not know
};

struct bracket {
  bool negated = false;
  std::vector<bracket_item> items;
};

struct pattern_token {
  enum class kind : unsigned char { character, any_one, any_run, bracket } what = kind::character;
  name_character character = 0;
  std::size_t bracket = 0;  // its index in the pattern's brackets
};

struct name_pattern {
  std::vector<pattern_token> tokens;
  std::vector<bracket> brackets;
};

// The characters of `bytes`, decoded in the user's character set.
void decode_characters(std::string_view bytes, std::vector<name_character>& characters);

// The pattern `text` taken apart. A "[" that opens no whole bracket
// expression stands for itself, and so does a "\" at the end.
name_pattern compile_pattern(std::string_view text);

bool match_pattern(const name_pattern& pattern, const std::vector<name_character>& text);

}  // namespace kivunpack
