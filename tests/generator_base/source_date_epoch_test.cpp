// SPDX-License-Identifier: MIT
// The rules of SOURCE_DATE_EPOCH that both tools share, and the UTC date and
// time that they take from it without the C library's time zone.

#include "source_date_epoch.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using common::epoch_setting;

TEST(SourceDateEpoch, ValidValuesAreDigitsUpToTheLastSecondOf9999) {
  struct valid_case {
    const char* value;
    std::time_t seconds;
  };
  const valid_case cases[] = {{"0", 0}, {"0001", 1}, {"1500000001", 1500000001}, {"253402300799", 253402300799}};
  for (const valid_case& c : cases) {
    SCOPED_TRACE(c.value);
    const common::source_date_epoch epoch = common::read_source_date_epoch(c.value);
    EXPECT_EQ(epoch.setting, epoch_setting::valid);
    EXPECT_EQ(epoch.seconds, c.seconds);
  }
  EXPECT_EQ(common::read_source_date_epoch(nullptr).setting, epoch_setting::unset);
  EXPECT_EQ(common::read_source_date_epoch("").setting, epoch_setting::unset);
  EXPECT_EQ(common::read_source_date_epoch("253402300800").setting, epoch_setting::malformed);
}

// Against gmtime_r over leap days, century years, moments before 1970 and
// the last second a value may name.
TEST(SourceDateEpoch, UtcDateAndTimeIsGmtimes) {
  const std::time_t moments[] = {0,         -1,         59,         86399,       951782400,    951868799,
                                 978307199, 1500000001, 4107542399, -2203891200, -62135596800, 253402300799};
  for (const std::time_t moment : moments) {
    SCOPED_TRACE(moment);
    std::tm expected{};
    ASSERT_NE(gmtime_r(&moment, &expected), nullptr);
    const std::tm got = common::utc_date_and_time(moment);
    EXPECT_EQ(got.tm_year, expected.tm_year);
    EXPECT_EQ(got.tm_mon, expected.tm_mon);
    EXPECT_EQ(got.tm_mday, expected.tm_mday);
    EXPECT_EQ(got.tm_hour, expected.tm_hour);
    EXPECT_EQ(got.tm_min, expected.tm_min);
    EXPECT_EQ(got.tm_sec, expected.tm_sec);
  }
  // Outside the years 1 to 9999 the moment is held at their ends.
  EXPECT_EQ(common::utc_date_and_time(253402300800 * 2).tm_year, 9999 - 1900);
  EXPECT_EQ(common::utc_date_and_time(-62135596800 * 2).tm_year, 1 - 1900);
}

}  // namespace
