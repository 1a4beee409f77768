// SPDX-License-Identifier: MIT
// One whole run of kivpack on a host: the banner, the checks on the name
// "output.kiv", the archive built aside and put in place once it is whole,
// the walk, and the summary. main() only sets the process up around it.
#pragma once

#include "platform.h"
#include "source_date_epoch.h"
#include "tree_walk.h"

namespace kivpack {

// What the environment asks of a run.
struct run_settings {
  // Every entry known by its 8.3 alias (LFN=n).
  bool short_names = false;
  // Listings sorted and stamps clamped and in UTC; a malformed value stops
  // the run before anything is read or written.
  common::source_date_epoch epoch;
};

// The settings from the values of LFN and SOURCE_DATE_EPOCH, null when a
// variable is not set. Short names are asked for by a value that begins
// with "n" or "N".
run_settings settings_from(const char* lfn, const char* source_date_epoch);

// The order the walk takes listings in, and the read-ahead in front of it.
entry_order entry_order_of(const run_settings& settings);

// The run's exit status: 0 once output.kiv holds the new archive, warnings
// or not; 1 after an ERROR line, with any older output.kiv as it was.
int run_kivpack(platform& host, const run_settings& settings);

}  // namespace kivpack
