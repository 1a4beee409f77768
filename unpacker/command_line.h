// SPDX-License-Identifier: MIT
// kivunpack's command line:
//   kivunpack [-l | -1 | -0 | -t | -p | --compare] [-o | -n] [-L] [-q]
//             [-O CHARSET] [-d DIR] [ARCHIVE [MEMBER...]] [-x MEMBER...]
// with -h/--help and --version. Options may be bundled (-lo) and DIR and
// CHARSET may follow their letter directly (-dout); "--" ends the options,
// and -x takes every argument after it as a MEMBER to leave out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivunpack {

enum class run_mode : unsigned char {
  extract,
  list,
  bare_list,  // -1: one path a line
  nul_list,   // -0: raw paths, each ended by a NUL
  test,
  print,  // -p: the chosen files' contents on standard output
  compare,
  help,
  version
};

struct run_options {
  run_mode mode = run_mode::extract;
  bool replace_files = false;  // -o
  bool keep_files = false;     // -n: an existing file stays, without a warning
  bool lower_case = false;     // -L
  bool quiet = false;          // -q
  std::string charset;         // -O: the character set of the archive's names
  std::string target = ".";
  std::string archive = "output.kiv";  // "-" is standard input
  std::vector<std::string> members;    // patterns of the entries chosen
  std::vector<std::string> excluded;   // patterns of the entries left out
};

struct parsed_command_line {
  run_options options;
  std::string error;  // empty when the command line is usable
};

parsed_command_line parse_command_line(const std::vector<std::string_view>& arguments);

// The help text, every line ending in a line end.
std::string usage_text();

}  // namespace kivunpack
