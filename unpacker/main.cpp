// SPDX-License-Identifier: MIT
// kivunpack: lists, checks and safely extracts KIV archives.
#include "platform.h"
#include "run.h"

#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  kivunpack::prepare_process();
  const std::vector<std::string> given = kivunpack::command_line_arguments(argc, argv);
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  return kivunpack::run_kivunpack(kivunpack::host_platform(), arguments);
}
