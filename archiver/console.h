// SPDX-License-Identifier: MIT
// kivpack's console lines. Every line goes to standard output in one piece
// and ends with CR LF, on a terminal and in a redirected file alike. On a
// terminal, a name shows only what prints as itself in the user's character
// set, the rest as "?", so that a file name cannot send commands to the
// terminal; redirected output keeps the bytes.
#pragma once

#include "platform.h"

#include <string>
#include <string_view>

namespace kivpack {

struct console {
  explicit console(platform& to_host);

  platform& host;
  bool terminal;
  std::string line;  // reused for every line
};

void print_line(console& con, std::string_view text);
// `indent` spaces, then `before`, the name, `after`, and the line end.
void print_name_line(console& con, int indent, std::string_view before, std::string_view name, std::string_view after);
// As above, unindented, for a name that may hold control bytes: they show as
// "?" in redirected output too.
void print_unsafe_name_line(console& con, std::string_view before, std::string_view name, std::string_view after);

}  // namespace kivpack
