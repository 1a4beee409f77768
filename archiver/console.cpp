// SPDX-License-Identifier: MIT
#include "console.h"

#include "terminal_text.h"

namespace kivpack {
namespace {

// Builds each console line in one string kept by the console and hands it to the host in a single
// write. The printers refill that string from the start, then end here, where the line end is
// added and the string cleared.
void end_line(console& con) {
  con.line += "\r\n";
  con.host.write_console(con.line);
  con.line.clear();
}

// `hide_controls` counts only off a terminal. `before` and `after` are added unfiltered, so
// doubtful text belongs in `name`.
void print_shown_name_line(console& con, int indent, std::string_view before, std::string_view name,
                           std::string_view after, bool hide_controls) {
  // `line` is overwritten first, so no argument may point into it.
  con.line.assign(static_cast<std::size_t>(indent), ' ');
  con.line += before;
  if (con.terminal)
    common::append_printable_name(con.line, name);
  else
    common::append_name(con.line, name, hide_controls);  // controls as "?" where asked, other bytes as they are
  con.line += after;
  end_line(con);
}

}  // namespace

console::console(platform& to_host) : host(to_host), terminal(to_host.console_is_terminal()) {}

void print_line(console& con, std::string_view text) {
  con.line = text;
  end_line(con);
}

void print_name_line(console& con, int indent, std::string_view before, std::string_view name, std::string_view after) {
  print_shown_name_line(con, indent, before, name, after, false);
}

void print_unsafe_name_line(console& con, std::string_view before, std::string_view name, std::string_view after) {
  print_shown_name_line(con, 0, before, name, after, true);
}

}  // namespace kivpack
