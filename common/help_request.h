// SPDX-License-Identifier: MIT
// The one command line that kivpack and vosket answer: a lone "--help" or
// "--version". Each tool otherwise ignores its arguments and works on the
// current directory, so these two are answered before anything of the run
// is set up, and the answer is all the process reads or writes.
#pragma once

#include <optional>
#include <string_view>

namespace common {

// When the only argument is exactly "--help" or "--version", writes `usage`,
// or "TOOL version X" and a line end, to standard output and gives the exit
// status: 0, or 1 when standard output did not take it. Otherwise nothing:
// the run goes ahead as if no argument had been given.
std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view tool,
                                          std::string_view usage);

}  // namespace common
