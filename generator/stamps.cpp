// SPDX-License-Identifier: MIT
// The date and time stamps, each from one fresh reading of the clock, or
// from SOURCE_DATE_EPOCH.

#include "stamps.h"

#include "platform.h"
#include "source_date_epoch.h"
#include "terminal_text.h"
#include "text.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace vosket {
namespace {

// The reading every stamp takes under SOURCE_DATE_EPOCH.
std::optional<clock_reading> fixed_reading;

clock_reading read_clock() {
  return fixed_reading ? *fixed_reading : host().read_clock();
}

// The value is outside input and may hold any byte: whatever does not print
// as a character shows as "?", as kivpack shows names on a terminal. No
// locale is set yet, so only ASCII prints.
void refuse_epoch(const std::string& value) {
  std::string line = "vosket: ";
  line += common::malformed_epoch_before;
  common::append_printable_name(line, value);
  line += common::malformed_epoch_after;
  line += '\n';
  host().write_standard_error(line);
  host().exit_process(1);
}

}  // namespace

void start_stamps() {
  const common::source_date_epoch epoch = common::read_source_date_epoch(host().environment_value("SOURCE_DATE_EPOCH"));
  if (epoch.setting == common::epoch_setting::malformed) refuse_epoch(epoch.text);
  if (epoch.setting != common::epoch_setting::valid) return;
  const std::tm utc = common::utc_date_and_time(epoch.seconds);
  fixed_reading =
      clock_reading{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0};
}

// For the years the clock is meant to give (1980 to 2099) the century and
// the last two digits make up the plain four-digit year; any other year is
// written as its own last four digits, so the text keeps its width.
std::string date_text(call_site where) {
  const clock_reading now = read_clock();
  int year = now.year % 10000;
  if (year < 0) year += 10000;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, year);
  return copy_text({text, static_cast<std::size_t>(length)}, where);
}

// Rounded half up to the whole second; the carry stops at the hour, so the
// last half second of a day reads 24:00:00 and the date is left alone.
std::string time_text(call_site where) {
  const clock_reading now = read_clock();
  int hour = now.hour;
  int minute = now.minute;
  int second = now.second + (now.hundredths >= 50 ? 1 : 0);
  if (second >= 60) {
    second = 0;
    if (++minute == 60) {
      minute = 0;
      ++hour;
    }
  }
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return copy_text({text, static_cast<std::size_t>(length)}, where);
}

}  // namespace vosket
