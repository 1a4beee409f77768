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
    // Each level is stored with one separator byte behind it, which the "- 1" below drops: with
    // path "DOCS/SUB/" and starts 0 and 5, level 0 spans 0 to 5 and yields "DOCS", and the last
    // level ends at the path's size.
    const std::size_t to = level + 1 < at.level_starts.size() ? at.level_starts[level + 1] : path.size();
    common::append_escaped_text(out, path.substr(from, to - from - 1), true);
    out += '/';
    if (out.size() >= output_block) write_out();
  }
  common::append_escaped_text(out, name, true);
  if (directory) out += '/';
}

// Keeps `text` for later while the console holds what is said.
bool hold(console& con, bool error, std::string_view text) {
  if (con.held == nullptr) return false;
  auto& pieces = con.held->pieces;
  // Successive texts for the same stream join one piece; a new piece starts only when the stream
  // changes, which keeps the order between the two streams.
  if (pieces.empty() || pieces.back().first != error) pieces.emplace_back(error, std::string());
  pieces.back().second += text;
  con.held->size += text.size();
  return true;
}

void write_line_end(console& con) {
  con.pending += '\n';
  if (con.terminal || con.pending.size() >= output_block) flush_output(con);
}

}  // namespace

console::console(platform& host_) : host(host_), terminal(host_.output_is_terminal()) {}

void append_escaped(std::string& line, std::string_view text) {
  common::append_escaped_text(line, text, false);
}

void print_line(console& con, std::string_view line) {
  if (con.quiet) return;
  if (con.held != nullptr) {
    hold(con, false, std::string(line) + '\n');
    return;
  }
  con.pending += line;
  write_line_end(con);
}

void print_entry_line(console& con, std::string_view before, const tree_position& at, std::string_view name,
                      bool directory, std::string_view after) {
  if (con.quiet) return;
  if (con.held != nullptr) {
    std::string line(before);
    // The callback does nothing, so the line stays whole until it is held as one text.
    append_path(line, at, name, directory, [] {});
    hold(con, false, line.append(after) + '\n');
    return;
  }
  con.pending += before;
  // Here `out` is con.pending itself: flush_output empties it even after a failed write, so
  // append_path goes on with an empty string.
  append_path(con.pending, at, name, directory, [&] { flush_output(con); });
  con.pending += after;
  write_line_end(con);
}

void print_raw(console& con, std::string_view bytes) {
  // With 65000 bytes pending, 535 more are gathered (65535 < 65536), while 536 cause a flush and
  // are then written directly, behind what was pending. Neither `quiet` nor `held` is consulted.
  if (con.pending.size() + bytes.size() < output_block) {
    con.pending += bytes;
    return;
  }
  if (flush_output(con)) con.output_error = con.host.write_output(bytes);
}

void print_raw_path(console& con, const tree_position& at, std::string_view name, bool directory) {
  print_raw(con, at.path);
  print_raw(con, name);
  // The lengths are given because a string_view made from the bare literal would stop before the
  // NUL.
  print_raw(con, directory ? std::string_view("/\0", 2) : std::string_view("\0", 1));
}

void print_warning(console& con, std::string_view text) {
  std::string line = "kivunpack: ";
  line += text;
  line += '\n';
  if (hold(con, true, line)) return;
  flush_output(con);
  con.host.write_error(line);
}

void print_entry_warning(console& con, const tree_position& at, std::string_view name, bool directory,
                         std::string_view what) {
  const bool holding = con.held != nullptr;
  // This has to precede append_path, which may already write the first part of a long warning.
  if (!holding) flush_output(con);
  std::string line = "kivunpack: \"";
  append_path(line, at, name, directory, [&] {
    if (holding) return;
    con.host.write_error(line);
    line.clear();
  });
  line += "\" ";
  line += what;
  line += '\n';
  if (!hold(con, true, line)) con.host.write_error(line);
}

void write_held(console& con, held_output& held) {
  // Text goes straight to `pending`, not through print_line, which would hold it again if con.held
  // were still set; `quiet` was applied when it was held.
  for (const auto& [error, text] : held.pieces) {
    if (error) {
      flush_output(con);
      con.host.write_error(text);
    } else {
      con.pending += text;
      if (con.terminal || con.pending.size() >= output_block) flush_output(con);
    }
  }
  held = {};
}

// The first error sticks: later calls discard what is pending without writing it and return false,
// even when nothing is pending.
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
