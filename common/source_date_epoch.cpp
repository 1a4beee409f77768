// SPDX-License-Identifier: MIT
#include "source_date_epoch.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

namespace common {

source_date_epoch read_source_date_epoch(const char* value) {
  source_date_epoch epoch;
  if (value == nullptr || *value == '\0') return epoch;
  epoch.text = value;
  // Set before the checks, so that each early return below reports malformed; only a value that
  // passes them all becomes valid.
  epoch.setting = epoch_setting::malformed;
  const char* const end = value + std::strlen(value);
  // from_chars would take a leading minus; only digits make a count.
  if (!std::all_of(value, end, [](char c) { return c >= '0' && c <= '9'; })) return epoch;
  std::time_t seconds = 0;
  const std::from_chars_result read = std::from_chars(value, end, seconds);
  // A count too large for time_t shows in read.ec; one that fits but passes the limit, such as
  // 253402300800, is refused by the last test.
  if (read.ec != std::errc{} || read.ptr != end || seconds > latest_source_date_epoch) return epoch;
  epoch.setting = epoch_setting::valid;
  epoch.seconds = seconds;
  return epoch;
}

std::tm utc_date_and_time(std::time_t moment) {
  using namespace std::chrono;
  constexpr std::int64_t earliest = -62135596800;  // 0001-01-01 00:00:00 UTC
  const std::int64_t clamped = std::clamp<std::int64_t>(moment, earliest, latest_source_date_epoch);
  const sys_seconds at{seconds{clamped}};
  // Rounding down, not towards zero, keeps the time of day from going negative before 1970: moment
  // -1 gives day -1 and 86399 seconds, 1969-12-31 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  std::tm broken{};
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  broken.tm_year = static_cast<int>(date.year()) - 1900;
  broken.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  broken.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  broken.tm_hour = static_cast<int>(time.hours().count());
  broken.tm_min = static_cast<int>(time.minutes().count());
  broken.tm_sec = static_cast<int>(time.seconds().count());
  return broken;
}

std::time_t utc_moment(const std::tm& date_and_time) {
  using namespace std::chrono;
  const year_month_day date{year{date_and_time.tm_year + 1900}, month{static_cast<unsigned>(date_and_time.tm_mon + 1)},
                            day{static_cast<unsigned>(date_and_time.tm_mday)}};
  const seconds time = hours{date_and_time.tm_hour} + minutes{date_and_time.tm_min} + seconds{date_and_time.tm_sec};
  return static_cast<std::time_t>((sys_days{date}.time_since_epoch() + time).count());
}

}  // namespace common
