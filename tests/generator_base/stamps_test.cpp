// SPDX-License-Identifier: MIT
// The stamps' algorithms on fixed clock readings.

#include "stamps.h"

#include "platform.h"
#include "vosket_host_double.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using namespace vosket;

// Date and time texts are checked against clock readings queued in a host double, so the results
// do not depend on when the tests run. A test hands its readings to use and then calls date_text
// or time_text, each call taking the next reading. The last test has no double and asks the real
// host clock, so it can check only ranges.
constexpr call_site site = static_cast<call_site>(0x1234);

// The clock of each case reads as given, one reading per call.
class Stamps : public ::testing::Test {
 protected:
  // Replaces the whole queue, so the list needs one reading for each call that follows.
  void use(std::initializer_list<clock_reading> given) { stand_in.clock_readings = given; }
  vosket_host_double stand_in;
};

clock_reading at_date(int year, int month, int day) {
  return {year, month, day, 12, 0, 0, 0};
}
clock_reading at_time(int hour, int minute, int second, int hundredths) {
  return {2001, 7, 4, hour, minute, second, hundredths};
}

TEST_F(Stamps, DateTextIsMonthDayAndFourDigitYearZeroPadded) {
  struct date_case {
    clock_reading reading;
    const char* text;
  };
  // The years 1979 and 2100 lie just outside 1980 to 2099 and must be printed unchanged too.
  const date_case cases[] = {
      {at_date(2001, 7, 4), "07-04-2001"},   {at_date(1999, 12, 31), "12-31-1999"},
      {at_date(2000, 1, 1), "01-01-2000"},   {at_date(2005, 3, 9), "03-09-2005"},
      {at_date(1980, 1, 1), "01-01-1980"},   {at_date(2099, 12, 31), "12-31-2099"},
      {at_date(1979, 6, 15), "06-15-1979"},  {at_date(2100, 2, 28), "02-28-2100"},
      {at_date(2026, 12, 20), "12-20-2026"},
  };
  for (const date_case& c : cases) {
    SCOPED_TRACE(c.text);
    use({c.reading});
    EXPECT_EQ(date_text(site), c.text);
  }
}

TEST_F(Stamps, TimeTextRoundsHalfUpWithTheCarryStoppingAtTheHour) {
  struct time_case {
    clock_reading reading;
    const char* text;
  };
  // From 50 hundredths on, the second rounds up and carries into minute and hour: 09:59:59.99
  // gives 10:00:00. The hour does not wrap, so 23:59:59.50 gives 24:00:00.
  const time_case cases[] = {
      {at_time(9, 5, 7, 49), "09:05:07"},    {at_time(9, 5, 7, 50), "09:05:08"},    {at_time(9, 5, 59, 50), "09:06:00"},
      {at_time(9, 59, 59, 99), "10:00:00"},  {at_time(23, 59, 59, 50), "24:00:00"}, {at_time(0, 0, 0, 0), "00:00:00"},
      {at_time(23, 59, 59, 49), "23:59:59"},
  };
  for (const time_case& c : cases) {
    SCOPED_TRACE(c.text);
    use({c.reading});
    EXPECT_EQ(time_text(site), c.text);
  }
}

TEST_F(Stamps, EachCallReadsTheClockAnew) {
  // The readings differ only in hundredths, 20 rounding down and 60 up; a remembered reading would
  // give the same text twice.
  use({at_time(9, 5, 7, 20), at_time(9, 5, 7, 60)});
  EXPECT_EQ(time_text(site), "09:05:07");
  EXPECT_EQ(time_text(site), "09:05:08");

  // Across midnight the date and the time come from two readings.
  clock_reading before = {2001, 7, 4, 23, 59, 59, 99};
  clock_reading after = {2001, 7, 5, 0, 0, 1, 0};
  use({before, after});
  EXPECT_EQ(date_text(site), "07-04-2001");
  EXPECT_EQ(time_text(site), "00:00:01");

  // The last half second of a day: the time reads 24:00:00, the date stays.
  use({before, before});
  EXPECT_EQ(date_text(site), "07-04-2001");
  EXPECT_EQ(time_text(site), "24:00:00");
}

TEST(HostClock, GivesALocalReadingWithinItsRanges) {
  clock_reading now = host().read_clock();
  EXPECT_GE(now.year, 2000);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  EXPECT_TRUE(now.hundredths >= 0 && now.hundredths <= 99);
}

}  // namespace
