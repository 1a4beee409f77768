// SPDX-License-Identifier: MIT
// The ignore test must give exactly what testing each entry on its own for
// containment gives, empty entries and empty names included. The cases by
// name are in name_tests.cpp.

#include "ignore_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace vosket;

bool plainly_contained(const std::vector<std::string>& entries, std::string_view name) {
  for (const std::string& entry : entries) {
    if (!name.empty() && name.find(entry) != std::string_view::npos) return true;
  }
  return false;
}

std::string random_text(std::mt19937& random, std::size_t max_length) {
  static const char alphabet[] = {'a', 'b', 'c', '\0', '\xff'};
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::string text(length(random), ' ');
  for (char& byte : text) byte = alphabet[pick(random)];
  return text;
}

// Bytes that no random name holds: 100,000 of them make a table too big,
// 3,000 one too big for 16-bit moves.
std::string long_filler(std::size_t length) {
  std::string filler(length, ' ');
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>('d' + i % 20);
  return filler;
}

// A small alphabet makes overlaps, shared prefixes and fallbacks common. In
// every other round a long entry that no name holds makes the automaton too
// big for its 16-bit table, and in every fourth for any dense table, so all
// three ways of testing a name are compared.
TEST(IgnoreTest, AgreesWithPlainContainmentOnRandomLists) {
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> list_size(0, max_ignore_entries);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> entries(static_cast<std::size_t>(list_size(random) % 12));
    if (round % 10 == 0) entries.resize(max_ignore_entries);
    for (std::string& entry : entries) entry = random_text(random, round % 2 ? 4 : 9);
    if (round % 2) entries.push_back(long_filler(round % 4 == 1 ? 100000 : 3000));
    ignore_test test = build_ignore_test(entries, call_site::build_ignore_test);
    EXPECT_EQ(test.dense_moves.empty(), round % 4 == 1 && !test.has_empty_entry);
    EXPECT_EQ(test.narrow_moves.empty(), round % 2 == 1 && !test.has_empty_entry);
    for (int n = 0; n < 40; ++n) {
      std::string name = random_text(random, 12);
      EXPECT_EQ(is_ignored(test, name), plainly_contained(entries, name)) << "a name of " << name.size() << " bytes";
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
  EXPECT_TRUE(is_ignored(test, std::string("x").append(entries[0], 0, longest - 1).append("b")));
  std::string almost = entries[0];
  almost.back() = 'c';
  EXPECT_FALSE(is_ignored(test, almost));
  EXPECT_FALSE(is_ignored(test, std::string(longest, 'a')));
}

}  // namespace
