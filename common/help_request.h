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
// status: 0, or 1 when standard output did not take it, which a line on
// standard error then says (not for a reader that has gone, who asked for no
// more). Otherwise nothing: the run goes ahead as if no argument had been
// given.
std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view tool,
                                          std::string_view usage);

// When any argument was given, says once on standard error, behind "TOOL: ",
// that `tool` takes none and what it does instead: a user who named a
// directory learns that it was not the one worked on.
void note_ignored_arguments(int argc, std::string_view tool, std::string_view instead);

}  // namespace common
