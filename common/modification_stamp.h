// SPDX-License-Identifier: MIT
// The stamp that kivpack gives a modification time, in one place, so that
// kivunpack --compare can tell whether a file still has the time that its
// archive holds: under SOURCE_DATE_EPOCH, the UTC date and time of the
// modification or of the variable's moment, whichever is earlier; else the
// local date and time. A moment that the host cannot put into a calendar
// clamps to the first or the last stamp there is.
#pragma once

#include "kiv_format.h"
#include "source_date_epoch.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace common {

// `local_time(moment, tm)` gives the local date and time, false when the
// host cannot.
template <typename Local_time>
kiv::packed_stamp modification_stamp(std::time_t modified, std::optional<std::time_t> epoch, Local_time local_time) {
  if (epoch) return kiv::pack_stamp(utc_date_and_time(std::min(modified, *epoch)));
  std::tm local{};
  if (!local_time(modified, local)) local.tm_year = modified < 0 ? -1 : 1000;  // out of every calendar: clamped
  return kiv::pack_stamp(local);
}

}  // namespace common
