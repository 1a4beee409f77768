// SPDX-License-Identifier: MIT
// The two runs that read an archive and write nothing: the listing (-l),
// one line per entry in archive order and a total, and the check (-t),
// the whole archive read and a line that says it is whole. Both follow the
// tree as extraction would: -l marks an entry that extraction skips (and
// lists nothing of what such a directory holds), -t warns about it with its
// offset. Both stop at the first damage; the caller reports it.
#pragma once

#include "archive_reader.h"
#include "console.h"
#include "tree_position.h"

#include <string_view>

namespace kivunpack {

// True when every entry was listed and none is one that extraction skips.
bool list_archive(console& con, archive_reader& reader);

// Prints "No errors in ARCHIVE: ..." once the archive was read to its end
// with no damage and nothing that extraction skips. True when it was.
bool test_archive(console& con, archive_reader& reader, std::string_view shown_name);

// The warning for a file record of the innermost followed directory whose
// date or time does not exist; true when the stamp is valid.
bool check_stamp(console& con, const tree_position& at, const record& file);

}  // namespace kivunpack
