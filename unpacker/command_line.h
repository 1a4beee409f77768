// SPDX-License-Identifier: MIT
// kivunpack's command line: kivunpack [-l | -t] [-o] [-d DIR] [ARCHIVE],
// with -h/--help and --version. Options may be bundled (-lo) and DIR may
// follow -d directly (-dout); "--" ends the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivunpack {

enum class run_mode : unsigned char { extract, list, test, help, version };

struct run_options {
  run_mode mode = run_mode::extract;
  bool replace_files = false;
  std::string target = ".";
  std::string archive = "output.kiv";  // "-" is standard input
};

struct parsed_command_line {
  run_options options;
  std::string error;  // empty when the command line is usable
};

parsed_command_line parse_command_line(const std::vector<std::string_view>& arguments);

// The help text, every line ending in a line end.
std::string usage_text();

}  // namespace kivunpack
