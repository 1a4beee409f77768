// SPDX-License-Identifier: MIT
// --compare: the chosen entries against the tree in DIR, which is only
// read, by handles, as extraction would make it: no link in it is followed,
// and what extraction skips is warned about as it would be. A file's entry
// is looked at before it is opened, and only a regular file of the
// archive's size that may be read is opened at all. Each difference
// is a line on standard output ("DOCS/GUIDE.TXT: contents differ"), then a
// line with the counts. A file's contents are compared piece by piece as
// the archive's buffer holds them, so memory stays flat whatever its size.
// Times compare as kivpack packs them: at the archive's two-second grain,
// in local time, or under SOURCE_DATE_EPOCH (`epoch`) in UTC after its clamp.
#pragma once

#include "command_line.h"
#include "entry_walk.h"

#include <ctime>
#include <optional>

namespace kivunpack {

// True when nothing differs and every chosen entry was compared; damage and
// a failed standard output stop it, for the caller to report.
bool compare_archive(entry_walk& walk, const run_options& options, std::optional<std::time_t> epoch);

}  // namespace kivunpack
