// SPDX-License-Identifier: MIT
// Extraction: the archive's tree made again below the target directory,
// entry by entry as the records come, only ever relative to the handle of
// the directory that holds the entry. A name that could lead elsewhere, a
// link met in the target, or a level that cannot be made is passed over
// with a warning, with all it holds; every other entry is still extracted.
// A directory that is only on the way to chosen entries is made when the
// first of them comes, so that nothing else of the archive's tree is made.
// The reader makes the directories; where more than one core serves, the
// files go to writer threads (file_writers.h), and what is said of them
// comes in the archive's order all the same.
#pragma once

#include "command_line.h"
#include "entry_walk.h"

#include <ctime>
#include <optional>

namespace kivunpack {

// Prints the unpack message, one line per directory made and the summary.
// A file's time is its stamp in local time, or in UTC under
// SOURCE_DATE_EPOCH (`epoch`), as kivpack stamps it. True when every entry
// was extracted; damage stops it, for the caller to report.
bool extract_archive(entry_walk& walk, const run_options& options, std::optional<std::time_t> epoch);

}  // namespace kivunpack
