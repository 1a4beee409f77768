// SPDX-License-Identifier: MIT
#include "name_pattern.h"

#include "user_characters.h"

#include <cwchar>
#include <string>

namespace kivunpack {
namespace {

// Past every value a wide character of the character set can have.
constexpr name_character first_lone_byte = 0x110000;

bool is_ascii_letter(name_character c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A letter A to Z written as itself takes both its cases.
bool same_character(name_character written, name_character c) {
  return written == c || (is_ascii_letter(written) && is_ascii_letter(c) && (written | 0x20) == (c | 0x20));
}

bool item_takes(const bracket_item& item, name_character c) {
  switch (item.what) {
    case bracket_item::kind::character:
      return same_character(item.first, c);
    case bracket_item::kind::range:
      return item.first <= c && c <= item.last;
    case bracket_item::kind::named_class:
      // A wint_t of 16 bits (Windows) holds no character past U+FFFF.
      return item.char_class != 0 && c < first_lone_byte && static_cast<std::wint_t>(c) == c &&
             std::iswctype(static_cast<std::wint_t>(c), item.char_class) != 0;
    case bracket_item::kind::nothing:
      break;
  }
  return false;
}

bool bracket_takes(const bracket& expression, name_character c) {
  bool taken = false;
  for (const bracket_item& item : expression.items) {
    if (item_takes(item, c)) {
      taken = true;
      break;
    }
  }
  return taken != expression.negated;
}

bool token_takes(const name_pattern& pattern, const pattern_token& token, name_character c) {
  switch (token.what) {
    case pattern_token::kind::character:
      return same_character(token.character, c);
    case pattern_token::kind::any_one:
      return true;
    case pattern_token::kind::bracket:
      return bracket_takes(pattern.brackets[token.bracket], c);
    case pattern_token::kind::any_run:
      break;
  }
  return false;
}

using characters = std::vector<name_character>;

// "[:name:]", "[=c=]" or "[.c.]" at `at`, which moves past it; false when
// it does not close. A class name of other than ASCII letters names none.
bool read_bracket_term(const characters& text, std::size_t& at, bracket_item& item) {
  const name_character kind = text[at + 1];
  std::size_t end = at + 2;
  while (end + 1 < text.size() && !(text[end] == kind && text[end + 1] == ']')) ++end;
  if (end + 1 >= text.size()) return false;
  const std::size_t from = at + 2;
  at = end + 2;
  item = {bracket_item::kind::nothing, 0, 0, 0};
  if (kind == ':') {
    std::string name;
    for (std::size_t i = from; i < end; ++i) {
      if (!is_ascii_letter(text[i])) return true;  // named, but no class: takes nothing
      name += static_cast<char>(text[i]);
    }
    item = {bracket_item::kind::named_class, 0, 0, std::wctype(name.c_str())};
    return true;
  }
  // Only a single character stands for itself; anything longer takes nothing.
  if (end - from == 1) item = {bracket_item::kind::character, text[from], 0, 0};
  return true;
}

bool opens_term(const characters& text, std::size_t at) {
  return text[at] == '[' && at + 1 < text.size() && (text[at + 1] == ':' || text[at + 1] == '=' || text[at + 1] == '.');
}

// One character of a bracket expression at `at`, which moves past it: as
// it stands, after "\", or as a term.
bool read_bracket_character(const characters& text, std::size_t& at, bracket_item& item) {
  if (opens_term(text, at)) return read_bracket_term(text, at, item);
  if (text[at] == '\\' && at + 1 < text.size()) ++at;
  item = {bracket_item::kind::character, text[at++], 0, 0};
  return true;
}

// The bracket expression whose "[" is at `at`; false, with `at` as it was,
// when it does not close.
bool read_bracket(const characters& text, std::size_t& at, bracket& expression) {
  std::size_t next = at + 1;
  if (next < text.size() && (text[next] == '!' || text[next] == '^')) {
    expression.negated = true;
    ++next;
  }
  for (bool first = true;; first = false) {
    if (next >= text.size()) return false;
    if (text[next] == ']' && !first) break;
    bracket_item item;
    if (!read_bracket_character(text, next, item)) return false;
    const bool range_follows = next + 1 < text.size() && text[next] == '-' && text[next + 1] != ']';
    if (range_follows && item.what == bracket_item::kind::character) {
      ++next;
      bracket_item last;
      if (!read_bracket_character(text, next, last)) return false;
      if (last.what == bracket_item::kind::character) {
        item = {bracket_item::kind::range, item.first, last.first, 0};
      } else {
        item = {bracket_item::kind::nothing, 0, 0, 0};  // a class cannot end a range
      }
    }
    expression.items.push_back(item);
  }
  at = next + 1;
  return true;
}

}  // namespace

void decode_characters(std::string_view bytes, std::vector<name_character>& characters) {
  characters.clear();
  std::mbstate_t state{};
  while (!bytes.empty()) {
    const common::user_character next = common::read_user_character(bytes, state);
    if (next.length == 0) {
      characters.push_back(first_lone_byte + static_cast<unsigned char>(bytes.front()));
      bytes.remove_prefix(1);
    } else {
      characters.push_back(static_cast<name_character>(next.code));
      bytes.remove_prefix(next.length);
    }
  }
}

name_pattern compile_pattern(std::string_view text) {
  characters written;
  decode_characters(text, written);
  name_pattern pattern;
  for (std::size_t at = 0; at < written.size();) {
    const name_character c = written[at];
    pattern_token token{pattern_token::kind::character, c, 0};
    if (c == '*') {
      token.what = pattern_token::kind::any_run;
    } else if (c == '?') {
      token.what = pattern_token::kind::any_one;
    } else if (c == '[') {
      bracket expression;
      if (read_bracket(written, at, expression)) {
        token = {pattern_token::kind::bracket, 0, pattern.brackets.size()};
        pattern.brackets.push_back(std::move(expression));
        pattern.tokens.push_back(token);
        continue;
      }
    } else if (c == '\\' && at + 1 < written.size()) {
      token.character = written[++at];
    }
    pattern.tokens.push_back(token);
    ++at;
  }
  return pattern;
}

bool match_pattern(const name_pattern& pattern, const std::vector<name_character>& text) {
  const std::vector<pattern_token>& tokens = pattern.tokens;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t token = 0;
  std::size_t at = 0;
  // The last "*" met and where its run ends so far: a mismatch lets it take
  // one more character, and nothing earlier needs trying again.
  std::size_t star = none;
  std::size_t star_end = 0;
  while (at < text.size()) {
    if (token < tokens.size() && tokens[token].what == pattern_token::kind::any_run) {
      star = token++;
      star_end = at;
    } else if (token < tokens.size() && token_takes(pattern, tokens[token], text[at])) {
      ++token;
      ++at;
    } else if (star != none) {
      token = star + 1;
      at = ++star_end;
    } else {
      return false;
    }
  }
  while (token < tokens.size() && tokens[token].what == pattern_token::kind::any_run) ++token;
  return token == tokens.size();
}

}  // namespace kivunpack
