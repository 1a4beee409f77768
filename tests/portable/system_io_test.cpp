// SPDX-License-Identifier: MIT
// The host's chores of common/ on the host itself: random bytes that
// differ from call to call.
#include "posix_io.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(SystemIo, RandomBytesDifferFromCallToCall) {
  std::array<unsigned char, 32> first{};
  std::array<unsigned char, 32> second{};
  ASSERT_EQ(common::fill_random(first.data(), first.size()), 0);
  ASSERT_EQ(common::fill_random(second.data(), second.size()), 0);
  EXPECT_NE(first, second);
}

}  // namespace
