// SPDX-License-Identifier: MIT
#include "kiv_format.h"

#include <algorithm>

namespace kiv {
namespace {

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table without a check; February of 2000 gives
  // 29, of 1900 gives 28.
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

packed_stamp pack_stamp(const std::tm& local) {
  const int year = local.tm_year + 1900;
  if (year < 1980) return {0, (1 << 5) | 1};
  // The seconds field holds 29, half of 58, so the clamp is 2107-12-31 23:59:58.
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  // A leap second (60) would spill into the minute field.
  const int second = std::min(local.tm_sec, 59);
  packed_stamp stamp;
  // 13:45:31 packs as 13 << 11 | 45 << 5 | 15 = 28079, and unpacks as 13:45:30.
  stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
  stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return stamp;
}

bool unpack_stamp(packed_stamp stamp, std::tm& local) {
  local = std::tm{};
  local.tm_hour = stamp.time >> 11;
  local.tm_min = (stamp.time >> 5) & 0x3F;
  local.tm_sec = (stamp.time & 0x1F) * 2;
  const int year = 1980 + (stamp.date >> 9);
  const int month = (stamp.date >> 5) & 0x0F;
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = stamp.date & 0x1F;
  local.tm_isdst = -1;
  // The month test must stand before days_in_month: its four bits can hold 0 or 13 to 15, which
  // would index outside the table.
  return local.tm_hour < 24 && local.tm_min < 60 && local.tm_sec < 60 && month >= 1 && month <= 12 &&
         local.tm_mday >= 1 && local.tm_mday <= days_in_month(year, month);
}

}  // namespace kiv
