// SPDX-License-Identifier: MIT
// Extraction: the archive's tree made again below the target directory,
// entry by entry as the records come, only ever relative to the handle of
// the directory that holds the entry. A name that could lead elsewhere, a
// link met in the target, or a level that cannot be made is passed over
// with a warning, with all it holds; every other entry is still extracted.
#pragma once

#include "archive_reader.h"
#include "command_line.h"
#include "console.h"

namespace kivunpack {

// Prints the unpack message, one line per directory made and the summary.
// True when every entry was extracted; damage stops it, for the caller to
// report.
bool extract_archive(console& con, archive_reader& reader, const run_options& options);

}  // namespace kivunpack
