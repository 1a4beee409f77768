// SPDX-License-Identifier: MIT
#pragma once
// A display of cells in memory, standing in for the terminal so that the
// tests read back exactly what the console put on the screen. One grid at a
// time; grid_display makes it afresh.

#include "display.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct grid_cell {
  unsigned char byte = ' ';
  bool normal_colour = false;  // false: what the screen showed before the run
};

struct grid_screen {
  int width = 0;
  int height = 0;
  std::vector<grid_cell> cells;
  std::vector<grid_cell> shown_cells;  // as the last operation shown left them
  bool taken_over = false;
  bool given_back = false;
  int bells = 0;
  int scrolls = 0;
  int operations = 0;  // show_operation calls
  int shown_row = 0;   // the cursor as last shown or given back
  int shown_column = 0;
  // Where a stop leaves the cursor, when set: the next operation is not
  // shown, as after a stop that let the shell write on the screen, and its
  // cells go back to what was shown.
  std::optional<std::pair<int, int>> stop_leaves_cursor;

  grid_cell& cell(int row, int column) { return cells[static_cast<std::size_t>((row - 1) * width + (column - 1))]; }
};

grid_screen& grid();

// A blank grid (in the colours of before the run) with its cursor at
// start_row, start_column.
vosket::display& grid_display(int width, int height, int start_row, int start_column);

// Old contents that the run finds on the screen.
void fill_grid_row(int row, std::string_view text);

// The row's bytes, with the blanks at its end left off.
std::string grid_row(int row);
// The row as the terminal shows it in UTF-8, blanks at its end left off.
std::string grid_row_glyphs(int row);
