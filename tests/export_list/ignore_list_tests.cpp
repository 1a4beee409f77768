// The ignore test must give exactly what testing each entry on its own for
// containment gives, empty entries and empty names included.

#include "ignore_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

bool plainly_contained(const std::vector<std::string>& entries, std::string_view name) {
  for (const std::string& entry : entries) {
    if (!name.empty() && name.find(entry) != std::string_view::npos) return true;
  }
  return false;
}

bool ignored(const std::vector<std::string>& entries, std::string_view name) {
  return is_ignored(build_ignore_test(entries, call_site::build_ignore_test), name);
}

struct containment_case {
  const char* label;
  std::vector<std::string> entries;
  std::string name;
  bool hit;
};

TEST(IgnoreTest, GivesTheContainmentResultForEachCase) {
  const containment_case cases[] = {
      {"no entries", {}, "draw", false},
      {"equal", {"draw"}, "draw", true},
      {"at the start", {"draw"}, "draw_line", true},
      {"at the end", {"draw"}, "_draw", true},
      {"inside", {"draw"}, "redraw_all", true},
      {"case differs", {"Draw"}, "draw_line", false},
      {"entry longer than the name", {"draw_"}, "draw", false},
      {"entry with a trailing space", {"draw "}, "draw_line", false},
      {"empty entry, non-empty name", {"x", ""}, "a", true},
      {"empty entry, empty name", {""}, "", false},
      {"any entry, empty name", {"a"}, "", false},
      {"semicolon entry", {";"}, ";", true},
      {"slashes entry", {"//"}, "a//b", true},
      {"tab is an ordinary byte", {"\t"}, "\tdraw\t12", true},
      {"needs a fallback", {"abcd", "bce"}, "abce", true},
      {"fallback to a shorter entry", {"abcx", "c"}, "abcy", true},
      {"suffix chain misses", {"ababd", "bac"}, "abababc", false},
      {"prefix of another entry", {"ab", "abc"}, "xab", true},
      {"containing another entry", {"xabx", "ab"}, "zab", true},
      {"duplicates", {"ab", "ab"}, "cab", true},
      {"high bytes", {"\xff\x80"}, "a\xff\x80", true},
      {"high bytes differ", {"\xff\x80"}, "a\xff\x81", false},
      {"NUL bytes", {"a\0b"s}, "xa\0b"s, true},
      {"NUL byte only in the name", {"ab"}, "a\0b"s, false},
  };
  for (const containment_case& c : cases) {
    EXPECT_EQ(ignored(c.entries, c.name), c.hit) << c.label;
    EXPECT_EQ(plainly_contained(c.entries, c.name), c.hit) << c.label << " (reference)";
  }
}

std::string random_text(std::mt19937& random, std::size_t max_length) {
  static const char alphabet[] = {'a', 'b', 'c', '\0', '\xff'};
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::string text(length(random), ' ');
  for (char& byte : text) byte = alphabet[pick(random)];
  return text;
}

// A small alphabet makes overlaps, shared prefixes and fallbacks common.
TEST(IgnoreTest, AgreesWithPlainContainmentOnRandomLists) {
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> list_size(0, max_ignore_entries);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> entries(static_cast<std::size_t>(list_size(random) % 12));
    if (round % 10 == 0) entries.resize(max_ignore_entries);
    for (std::string& entry : entries) entry = random_text(random, round % 2 ? 4 : 9);
    ignore_test test = build_ignore_test(entries, call_site::build_ignore_test);
    for (int n = 0; n < 40; ++n) {
      std::string name = random_text(random, 12);
      ASSERT_EQ(is_ignored(test, name), plainly_contained(entries, name))
          << "round " << round << ", name of " << name.size() << " bytes";
    }
  }
}

// Entries as long as a line can be, sharing long prefixes: a hit only on the
// last byte, and a miss where only that byte differs.
TEST(IgnoreTest, HandlesEntriesOfTheLongestLine) {
  const std::size_t longest = 32766;
  std::vector<std::string> entries;
  for (int i = 0; i < 4; ++i) {
    std::string entry(longest, 'a');
    entry[longest - 1 - static_cast<std::size_t>(i)] = 'b';
    entries.push_back(entry);
  }
  ignore_test test = build_ignore_test(entries, call_site::build_ignore_test);
  EXPECT_TRUE(is_ignored(test, entries[2]));
  EXPECT_TRUE(is_ignored(test, "x" + entries[0].substr(0, longest - 1) + "b"));
  std::string almost = entries[0];
  almost.back() = 'c';
  EXPECT_FALSE(is_ignored(test, almost));
  EXPECT_FALSE(is_ignored(test, std::string(longest, 'a')));
}

}  // namespace
