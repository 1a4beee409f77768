// SPDX-License-Identifier: MIT
// One whole run of kivpack on a host: the banner, the checks on the name
// "output.kiv", the archive built aside and put in place once it is whole,
// the walk, and the summary. main() only sets the process up around it.
#pragma once

#include "platform.h"

namespace kivpack {

// The run's exit status: 0 once output.kiv holds the new archive, warnings
// or not; 1 after an ERROR line, with any older output.kiv as it was.
// With `short_names`, every entry is known by its 8.3 alias.
int run_kivpack(platform& host, bool short_names);

// Whether the value of LFN (null when it is not set) asks for short names:
// it begins with "n" or "N".
bool wants_short_names(const char* lfn);

}  // namespace kivpack
