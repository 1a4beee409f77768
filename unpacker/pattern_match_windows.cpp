// SPDX-License-Identifier: MIT
// The shell's rules, character by character over UTF-8: `?` takes one
// character, `*` any run of them, `[...]` one of a set (`!` or `^` first
// takes what is not in it; `a-z` a range of code points; a `]` first stands
// for itself), `\` makes the next character stand for itself. A `[` with no
// closing `]` is a plain `[`. Bytes that are not UTF-8 count one each.
#include "pattern_match.h"

#include <string_view>

namespace kivunpack {
namespace {

// The character at the start of `text`, taken off it.
char32_t take_character(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead >= 0xF8 || length > text.size()) length = 1;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      code = lead;
      break;
    }
    code = (code << 6) | (next & 0x3F);
  }
  text.remove_prefix(length);
  return code;
}

// Whether the set that `pattern` starts just after its "[" holds
// `character`; `pattern` is left behind the closing "]". False, with
// `pattern` as it was, when no "]" closes it.
bool set_holds(std::string_view& pattern, char32_t character, bool& closed) {
  std::string_view rest = pattern;
  bool negated = false;
  if (!rest.empty() && (rest.front() == '!' || rest.front() == '^')) {
    negated = true;
    rest.remove_prefix(1);
  }
  bool held = false;
  bool first = true;
  while (!rest.empty() && (first || rest.front() != ']')) {
    first = false;
    if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
    const char32_t low = take_character(rest);
    char32_t high = low;
    if (rest.size() > 1 && rest.front() == '-' && rest[1] != ']') {
      rest.remove_prefix(1);
      if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
      high = take_character(rest);
    }
    held = held || (low <= character && character <= high);
  }
  closed = !rest.empty();
  if (!closed) return false;
  pattern = rest.substr(1);
  return held != negated;
}

// Matches the element that starts `pattern` (not a "*") against the
// character that starts `text`, taking both off when it does.
bool match_one(std::string_view& pattern, std::string_view& text) {
  std::string_view want = pattern;
  std::string_view got = text;
  const char32_t character = take_character(got);
  if (want.front() == '?') {
    want.remove_prefix(1);
  } else {
    bool closed = false;
    if (want.front() == '[') {
      std::string_view set = want.substr(1);
      const bool held = set_holds(set, character, closed);
      if (closed && !held) return false;
      if (closed) want = set;
    }
    if (!closed) {
      if (want.front() == '\\' && want.size() > 1) want.remove_prefix(1);
      if (take_character(want) != character) return false;
    }
  }
  pattern = want;
  text = got;
  return true;
}

// A "*" that does not lead to a match takes one more character and tries
// again from behind it; only the last "*" needs trying so, as what the
// earlier ones took the later one can take as well.
bool match_from(std::string_view pattern, std::string_view text) {
  std::string_view after_star;
  std::string_view star_took;
  bool star = false;
  for (;;) {
    if (!pattern.empty() && pattern.front() == '*') {
      pattern.remove_prefix(1);
      star = true;
      after_star = pattern;
      star_took = text;
      continue;
    }
    if (pattern.empty() && text.empty()) return true;
    if (!pattern.empty() && !text.empty() && match_one(pattern, text)) continue;
    if (!star || star_took.empty()) return false;
    take_character(star_took);
    pattern = after_star;
    text = star_took;
  }
}

}  // namespace

bool matches_pattern(const std::string& pattern, const std::string& text) {
  return match_from(pattern, text);
}

}  // namespace kivunpack
