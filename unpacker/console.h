// SPDX-License-Identifier: MIT
// What kivunpack tells the user: listing and progress lines on standard
// output, gathered and written in blocks (at once, line by line, on a
// terminal), and warnings and errors on standard error, each one line
// behind "kivunpack: ". Names come from the archive, so every byte below 20
// hex and 7F is shown as a C-style octal escape, and a backslash as two.
#pragma once

#include "platform.h"

#include <string>
#include <string_view>

namespace kivunpack {

struct console {
  explicit console(platform& host_);

  platform& host;
  bool terminal;
  std::string pending;   // standard output not yet written
  int output_error = 0;  // the first failed write of standard output
};

// Appends `name` with the bytes that could act on a terminal escaped.
void append_escaped(std::string& line, std::string_view name);

// One line of standard output; `line` has no line end.
void print_line(console& con, std::string_view line);

// One line of standard error behind "kivunpack: "; standard output is
// written first, so that the two keep their order on one screen.
void print_warning(console& con, std::string_view text);

// Writes what standard output still holds; false when any of it failed.
bool flush_output(console& con);

}  // namespace kivunpack
