// SPDX-License-Identifier: MIT
// SOURCE_DATE_EPOCH, the convention by which package builds ask their tools
// for output that is the same on every rebuild: a decimal count of seconds
// since 1970-01-01 00:00:00 UTC that stands in for the clock. Both writers
// read it by the same rules, here, and turn a moment into a UTC date and
// time here without the host's time zone, so that neither the zone nor the
// clock of the machine shows in what they write.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace common {

enum class epoch_setting : std::uint8_t { unset, valid, malformed };

struct source_date_epoch {
  epoch_setting setting = epoch_setting::unset;
  std::time_t seconds = 0;  // when valid
  std::string text;         // the value as given, for the refusal of a malformed one
};

// The last moment a value may name, 9999-12-31 23:59:59 UTC: every later
// year would need a fifth digit in a date.
inline constexpr std::int64_t latest_source_date_epoch = 253402300799;

// What the variable's value asks for: unset when it is not set (null) or
// empty; valid when it is decimal digits alone, no later than the latest
// moment and within what time_t holds; malformed otherwise, a sign, a
// blank or a line end included.
source_date_epoch read_source_date_epoch(const char* value);

// The refusal of a malformed value, around the value as each tool shows it.
inline constexpr std::string_view malformed_epoch_before =
    "SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"";
inline constexpr std::string_view malformed_epoch_after = "\"";

// The UTC date and time of `moment` in tm_year, tm_mon, tm_mday, tm_hour,
// tm_min and tm_sec (the other fields 0). Moments before the year 1 or
// after 9999 give the first or the last second of that range.
std::tm utc_date_and_time(std::time_t moment);

// The moment of a UTC date and time in tm_year, tm_mon, tm_mday, tm_hour,
// tm_min and tm_sec, each within its range: utc_date_and_time the other way.
std::time_t utc_moment(const std::tm& date_and_time);

}  // namespace common
