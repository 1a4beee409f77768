// SPDX-License-Identifier: MIT
// The runs that read an archive and write nothing: the listings (-l, one
// line per chosen entry in archive order and a total; -1 and -0, the paths
// alone), and the check (-t), the whole archive read and a line that says
// it is whole. All follow the tree as extraction would: -l marks an entry
// that extraction skips (and lists nothing of what such a directory holds),
// -1 and -0 leave it out, and they and -t warn about it with its offset. All stop at
// the first damage; the caller reports it. The directories on the way to a
// chosen entry are not listed: its path names them.
#pragma once

#include "command_line.h"
#include "console.h"
#include "entry_walk.h"
#include "tree_position.h"

#include <string_view>

namespace kivunpack {

// The listing of -l, -1 or -0 (`mode`). True when every entry was listed
// and none is one that extraction skips.
bool list_archive(entry_walk& walk, run_mode mode);

// Prints "No errors in ARCHIVE: ..." once the archive was read to its end
// with no damage and nothing that extraction skips. True when it was.
bool test_archive(entry_walk& walk, std::string_view shown_name);

// The warning for a file record of the innermost followed directory whose
// date or time does not exist; true when the stamp is valid.
bool check_stamp(console& con, const tree_position& at, const record& file);

}  // namespace kivunpack
