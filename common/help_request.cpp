// SPDX-License-Identifier: MIT
#include "help_request.h"

#include "posix_io.h"
#include "process_signals.h"
#include "version.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  const int error = write_standard_output(answer);
  if (error == 0) return 0;
  if (error != EPIPE) {
    std::string note;
    note.append(tool).append(": cannot write standard output: ").append(std::strerror(error)).append("\n");
    static_cast<void>(write_all(STDERR_FILENO, note.data(), note.size()));  // nowhere else to say it
  }
  return 1;
}

void note_ignored_arguments(int argc, std::string_view tool, std::string_view instead) {
  if (argc < 2) return;
  std::string note;
  note.append(tool).append(": takes no arguments; ").append(instead).append("\n");
  static_cast<void>(write_all(STDERR_FILENO, note.data(), note.size()));  // the run goes ahead all the same
}

}  // namespace common
