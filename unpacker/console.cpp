// SPDX-License-Identifier: MIT
#include "console.h"

namespace kivunpack {
namespace {

// Blocks of this size keep a long listing to few writes.
constexpr std::size_t output_block = 64 * 1024;

}  // namespace

console::console(platform& host_) : host(host_), terminal(host_.output_is_terminal()) {}

void append_escaped(std::string& line, std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7))};
      line.append(escape, sizeof escape);
    } else {
      if (c == '\\') line += '\\';
      line += c;
    }
  }
}

void print_line(console& con, std::string_view line) {
  con.pending += line;
  con.pending += '\n';
  if (con.terminal || con.pending.size() >= output_block) flush_output(con);
}

void print_warning(console& con, std::string_view text) {
  flush_output(con);
  std::string line = "kivunpack: ";
  line += text;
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
