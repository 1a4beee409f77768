// SPDX-License-Identifier: MIT
// The shell patterns of MEMBER on every host, character by character in the
// user's character set: only A to Z written as themselves fold, classes and
// ranges keep their meaning.
#include "name_pattern.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

struct match_case {
  std::string pattern;
  std::string text;
  bool matches;
};

bool matches(const std::string& pattern, const std::string& text) {
  std::vector<kivunpack::name_character> characters;
  kivunpack::decode_characters(text, characters);
  return kivunpack::match_pattern(kivunpack::compile_pattern(pattern), characters);
}

TEST(NamePattern, TheShellsRules) {
  // UTF-8 names, as the tests' own locale reads them on POSIX hosts.
  static_cast<void>(std::setlocale(LC_CTYPE, "C.UTF-8"));
  const match_case rows[] = {
      {"*", "", true},
      {"*", "DOCS/GUIDE.TXT", true},
      {"*.TXT", "DOCS/GUIDE.TXT", true},
      {"*.TXT", "GUIDE.TXT.BAK", false},
      {"D*S/*", "DOCS/IMG/A", true},
      {"?", "\xC3\xA9", true},
      {"caf?.txt", "caf\xC3\xA9.txt", true},
      {"[A-C]*", "BIN", true},
      {"[A-C]*", "DOC", false},
      {"[!A-C]*", "DOC", true},
      {"[^A-C]*", "BIN", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[abc", "[abc", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"[\xC3\xA9]", "\xC3\xA9", true},
      {"*a*a*a*a*a*b", std::string(200, 'a'), false},
      {"*/*/*", "a/b", false},
      {"a*", "b", false},
      {"readme.txt", "README.TXT", true},
      {"[a]*", "ABC", true},
      {"[!r]EADME", "README", false},
      {"[A-C]*", "bin", false},
      {"[Z-a]*", "_X", true},
      {"[Z-a]*", "b", false},
      {"[[:upper:]]*", "A", true},
      {"[[:upper:]]*", "a", false},
      {"[[:lower:][:digit:]]", "7", true},
      {"[[:nosuch:]]", "a", false},
      {"[[:upper:]", "[:upper:]", false},
      {"[\xC3\x89]", "\xC3\xA9", false},
      {"CAF[\xC3\x89]", "CAF\xC3\x89", true},
      {"[a-]", "-", true},
      {"x\\", "x\\", true},
      {"\xE9", "\xE9", true},
      {"?", "\xE9", true},
  };
  for (const match_case& row : rows) {
    EXPECT_EQ(matches(row.pattern, row.text), row.matches) << row.pattern << " on " << row.text;
  }
}

}  // namespace
