// SPDX-License-Identifier: MIT
// The Windows host's verdict on an entry it has opened, from every mix of
// evidence that a handle, its directory's listing and its path can give:
// one sign of a reparse point is enough, as Wine shows a Unix symbolic
// link as one in the listing only.
#include "reparse_rule.h"

#include <gtest/gtest.h>

namespace {

using kivunpack::attribute_directory;
using kivunpack::attribute_reparse_point;
using kivunpack::entry_evidence;
using kivunpack::entry_verdict;

TEST(ReparseRule, OneSignOfAReparsePointIsEnough) {
  struct verdict_case {
    const char* label;
    entry_evidence evidence;
    entry_verdict verdict;
  };
  constexpr std::uint32_t directory = attribute_directory;
  constexpr std::uint32_t linked = attribute_directory | attribute_reparse_point;
  const verdict_case rows[] = {
      {"a directory", {directory, true, directory, true}, entry_verdict::directory},
      {"a file", {0x20, true, 0x20, true}, entry_verdict::other},
      {"a junction", {linked, true, linked, true}, entry_verdict::reparse_point},
      {"Wine's link: the listing alone", {directory, true, linked, true}, entry_verdict::reparse_point},
      {"the handle alone", {linked, true, directory, true}, entry_verdict::reparse_point},
      {"a file link", {0x420, true, 0x420, true}, entry_verdict::reparse_point},
      {"a handle on another entry", {directory, true, directory, false}, entry_verdict::reparse_point},
      {"a file where the listing has a directory", {0x20, true, directory, true}, entry_verdict::reparse_point},
      {"gone from the listing", {directory, false, 0, true}, entry_verdict::missing},
  };
  for (const verdict_case& row : rows) {
    EXPECT_EQ(kivunpack::judge_entry(row.evidence), row.verdict) << row.label;
  }
}

}  // namespace
