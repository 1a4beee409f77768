// SPDX-License-Identifier: MIT
#include "help_request.h"

#include "posix_io.h"
#include "process_signals.h"
#include "version.h"

#include <string>

namespace common {

std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view tool,
                                          std::string_view usage) {
  if (argc != 2) return std::nullopt;
  const std::string_view argument = argv[1];
  std::string answer;
  if (argument == "--help") {
    answer = usage;
  } else if (argument == "--version") {
    answer.append(tool).append(" version ").append(project_version).append("\n");
  } else {
    return std::nullopt;
  }
  // A reader that has gone makes the write fail, which the status tells,
  // instead of ending the process by SIGPIPE.
  ignore_write_signals();
  return write_standard_output(answer) == 0 ? 0 : 1;
}

}  // namespace common
