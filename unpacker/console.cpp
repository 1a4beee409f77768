// SPDX-License-Identifier: MIT
#include "console.h"

#include "terminal_text.h"

namespace kivunpack {
namespace {

// Blocks of this size keep a long listing to few writes.
constexpr std::size_t output_block = 64 * 1024;

// Appends the shown path, level by level, handing `out` to `write_out`
// whenever it holds a block: the longest path is never held escaped whole.
template <typename Write_out>
void append_path(std::string& out, const tree_position& at, std::string_view name, bool directory,
                 Write_out write_out) {
  const std::string_view path = at.path;
  for (std::size_t level = 0; level < at.level_starts.size(); ++level) {
    const std::size_t from = at.level_starts[level];
    const std::size_t to = level + 1 < at.level_starts.size() ? at.level_starts[level + 1] : path.size();
    common::append_escaped_text(out, path.substr(from, to - from - 1), true);
    out += '/';
    if (out.size() >= output_block) write_out();
  }
  common::append_escaped_text(out, name, true);
  if (directory) out += '/';
}

}  // namespace

console::console(platform& host_) : host(host_), terminal(host_.output_is_terminal()) {}

void append_escaped(std::string& line, std::string_view text) {
  common::append_escaped_text(line, text, false);
}

void print_line(console& con, std::string_view line) {
  if (con.quiet) return;
  con.pending += line;
  con.pending += '\n';
  if (con.terminal || con.pending.size() >= output_block) flush_output(con);
}

void print_entry_line(console& con, std::string_view before, const tree_position& at, std::string_view name,
                      bool directory, std::string_view after) {
  if (con.quiet) return;
  con.pending += before;
  append_path(con.pending, at, name, directory, [&] { flush_output(con); });
  print_line(con, after);
}

void print_raw(console& con, std::string_view bytes) {
  if (con.pending.size() + bytes.size() < output_block) {
    con.pending += bytes;
    return;
  }
  if (flush_output(con)) con.output_error = con.host.write_output(bytes);
}

void print_raw_path(console& con, const tree_position& at, std::string_view name, bool directory) {
  print_raw(con, at.path);
  print_raw(con, name);
  print_raw(con, directory ? std::string_view("/\0", 2) : std::string_view("\0", 1));
}

void print_warning(console& con, std::string_view text) {
  flush_output(con);
  std::string line = "kivunpack: ";
  line += text;
  line += '\n';
  con.host.write_error(line);
}

void print_entry_warning(console& con, const tree_position& at, std::string_view name, bool directory,
                         std::string_view what) {
  flush_output(con);
  std::string line = "kivunpack: \"";
  append_path(line, at, name, directory, [&] {
    con.host.write_error(line);
    line.clear();
  });
  line += "\" ";
  line += what;
  line += '\n';
  con.host.write_error(line);
}

bool flush_output(console& con) {
  if (!con.pending.empty()) {
    // After a failure the rest has nowhere to go; the run ends in an error.
    const int error = con.output_error == 0 ? con.host.write_output(con.pending) : 0;
    if (con.output_error == 0) con.output_error = error;
    con.pending.clear();
  }
  return con.output_error == 0;
}

}  // namespace kivunpack
