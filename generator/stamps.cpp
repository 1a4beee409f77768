// The date and time stamps, each from one fresh reading of the clock.

#include "stamps.h"

#include "platform.h"
#include "text.h"

namespace {

void put_two_digits(int value, char* digits) {
  digits[0] = static_cast<char>('0' + value / 10 % 10);
  digits[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// For the years the clock is meant to give (1980 to 2099) the century and
// the last two digits make up the plain four-digit year; any other year is
// written as its own four digits too, so the text keeps its width.
std::string date_text(call_site where) {
  clock_reading now = host().read_clock();
  int year = now.year % 10000;
  if (year < 0) year += 10000;
  char text[10];
  put_two_digits(now.month, text);
  text[2] = '-';
  put_two_digits(now.day, text + 3);
  text[5] = '-';
  put_two_digits(year / 100, text + 6);
  put_two_digits(year % 100, text + 8);
  return copy_text({text, sizeof text}, where);
}

// Rounded half up to the whole second; the carry stops at the hour, so the
// last half second of a day reads 24:00:00 and the date is left alone.
std::string time_text(call_site where) {
  clock_reading now = host().read_clock();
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
  char text[8];
  put_two_digits(hour, text);
  text[2] = ':';
  put_two_digits(minute, text + 3);
  text[5] = ':';
  put_two_digits(second, text + 6);
  return copy_text({text, sizeof text}, where);
}
