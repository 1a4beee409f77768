// SPDX-License-Identifier: MIT
// The date and time stamps, each from one fresh reading of the clock.

#include "stamps.h"

#include "platform.h"
#include "text.h"

#include <cstdio>

namespace vosket {

// For the years the clock is meant to give (1980 to 2099) the century and
// the last two digits make up the plain four-digit year; any other year is
// written as its own last four digits, so the text keeps its width.
std::string date_text(call_site where) {
  const clock_reading now = host().read_clock();
  int year = now.year % 10000;
  if (year < 0) year += 10000;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, year);
  return copy_text({text, static_cast<std::size_t>(length)}, where);
}

// Rounded half up to the whole second; the carry stops at the hour, so the
// last half second of a day reads 24:00:00 and the date is left alone.
std::string time_text(call_site where) {
  const clock_reading now = host().read_clock();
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
