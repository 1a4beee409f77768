// SPDX-License-Identifier: MIT
// The shell patterns of MEMBER on every host: fnmatch's rules where the C
// library has it, the same rules over UTF-8 where it has not.
#include "pattern_match.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

struct match_case {
  std::string pattern;
  std::string text;
  bool matches;
};

TEST(PatternMatch, TheShellsRules) {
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
  };
  for (const match_case& row : rows) {
    EXPECT_EQ(kivunpack::matches_pattern(row.pattern, row.text), row.matches) << row.pattern << " on " << row.text;
  }
}

}  // namespace
