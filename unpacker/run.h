// SPDX-License-Identifier: MIT
// One run of kivunpack from its command line to its exit status: 0 when
// everything was extracted, listed or checked, 1 when an entry was not
// extracted or the archive is damaged or cannot be read, 2 for a usage
// error.
#pragma once

#include "platform.h"

#include <string_view>
#include <vector>

namespace kivunpack {

// `arguments` are those behind the program's own name.
int run_kivunpack(platform& host, const std::vector<std::string_view>& arguments);

}  // namespace kivunpack
