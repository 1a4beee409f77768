// SPDX-License-Identifier: MIT
// What kivunpack tells the user: listing and progress lines on standard
// output, gathered and written in blocks (at once, line by line, on a
// terminal), and warnings and errors on standard error, each one line
// behind "kivunpack: ". Names and texts come from the archive, so they are
// shown by the shared rule for names: what does not print as a character in
// the user's character set is an octal escape, whether the output is a
// terminal or not. A path is written out level by level, never built whole.
#pragma once

#include "platform.h"
#include "tree_position.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivunpack {

// What is said while files made on other threads are still to be told of:
// kept in the order it was said, to be written after them.
struct held_output {
  std::vector<std::pair<bool, std::string>> pieces;  // true for standard error
  std::size_t size = 0;
};

struct console {
  explicit console(platform& host_);

  platform& host;
  bool terminal;
  bool quiet = false;           // -q: no lines on standard output
  std::string pending;          // standard output not yet written
  int output_error = 0;         // the first failed write of standard output
  held_output* held = nullptr;  // where lines and warnings go while set
};

// Appends a text that is not a name (the unpack message, a path the user
// gave) with the bytes that do not print escaped.
void append_escaped(std::string& line, std::string_view text);

// One line of standard output; `line` has no line end.
void print_line(console& con, std::string_view line);

// One line of standard output: `before`, the path of an entry of the
// innermost followed directory ("/" behind a directory), and `after`.
void print_entry_line(console& con, std::string_view before, const tree_position& at, std::string_view name,
                      bool directory, std::string_view after);

// Bytes of standard output as they are: a file's contents (-p), raw paths
// (-0). Large pieces are written from where they lie.
void print_raw(console& con, std::string_view bytes);

// The path of an entry as it is, "/" behind a directory, and a NUL.
void print_raw_path(console& con, const tree_position& at, std::string_view name, bool directory);

// One line of standard error behind "kivunpack: "; standard output is
// written first, so that the two keep their order on one screen.
void print_warning(console& con, std::string_view text);

// A warning about an entry: its path between double quotes, then `what`.
void print_entry_warning(console& con, const tree_position& at, std::string_view name, bool directory,
                         std::string_view what);

// Writes what was held, as it would have been written when it was said.
void write_held(console& con, held_output& held);

// Writes what standard output still holds; false when any of it failed.
bool flush_output(console& con);

}  // namespace kivunpack
