// SPDX-License-Identifier: MIT
// -p: the contents of the chosen files, in archive order, on standard
// output and nothing else there; nothing is written to disk. The files are
// those that extraction would make: what it skips is warned about as it
// would be. Contents go out from the archive's buffer as they are read.
#pragma once

#include "entry_walk.h"

namespace kivunpack {

// True when every chosen file was printed; damage and a failed standard
// output stop it, for the caller to report.
bool print_archive(entry_walk& walk);

}  // namespace kivunpack
