// SPDX-License-Identifier: MIT
#pragma once
// Console sequences that the tests run twice: on the grid, and in a process
// of their own on a real terminal (drivers/console_driver.cpp). Both must end
// with the same screen.

#include "console.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr vosket::call_site test_site = static_cast<vosket::call_site>(0x0F01);

// Whether the name holds no byte below 1B hex, as the line reader finds of
// the usual line.
inline bool is_plain_name(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x1B; });
}

// One name on the progress line, as the export list flow shows it: vouched
// plain when it is, unless `vouch_plain` is false.
inline void show_progress_name(int column, std::size_t& shown_length, std::string_view name, bool vouch_plain = true) {
  vosket::show_progress(column, static_cast<int>(shown_length), name, vouch_plain && is_plain_name(name), test_site);
  shown_length = name.size();
}

// The same by the calls that it stands for, one operation each.
inline void show_progress_call_by_call(int column, std::size_t& shown_length, std::string_view name) {
  using namespace vosket;
  move_cursor(std::nullopt, column, test_site);
  for (std::size_t i = 0; i < shown_length; ++i) print_text("  ");
  move_cursor(std::nullopt, column, test_site);
  print_text("   ");
  print_text(name);
  shown_length = name.size();
}

// For an 80-column screen: blanking and scrolling first, then, so that
// they stay on the screen to be compared, glyphs, tabs, wraps, cursor
// controls and a progress line whose names run past the end of the row.
inline void run_console_script() {
  using namespace vosket;
  print_line("Vosket 1.0");
  print_line("the console, seen on a real terminal");
  print_line("");
  print_line("to be blanked");
  print_text("\x0c");
  print_line("after the blanking");
  print_text("ZZ\x0b!");
  print_line("");
  for (int i = 1; i <= 20; ++i) print_line("line " + std::to_string(i));
  print_line("glyphs \x01\x1b[2J\x7f\x82\xb0\xdb\xe1\xfe and more");
  print_line("tabs:\tone\ttwo\tthree");
  print_text("abc");
  print_text(std::string(78, 'w'));
  print_line(std::string(30, '1') + std::string(30, '2') + std::string(40, '3'));
  print_line(
      "ab\x1d\x1dX\x1f"
      "down\x1e"
      "up\x1c\x1cR\x07");
  print_line("");
  print_line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  const int column = cursor_column();
  std::size_t shown = 0;
  for (const std::string& name :
       {std::string("abcdef"), std::string("xy"), std::string("ab"), std::string("z"), std::string(41, 'n'),
        std::string("short"), std::string(78, 'm') + "\t!", std::string("after"), std::string("last")})
    show_progress_name(column, shown, name);
}
