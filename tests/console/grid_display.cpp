// SPDX-License-Identifier: MIT
#include "grid_display.h"

#include <tuple>

namespace {

using namespace vosket;

// Rows and columns count from 1, so cell(1, 1) is index 0. cells holds what has been placed so
// far, shown_cells the copy that a stop goes back to.
grid_screen the_grid;

void take_over_grid() {
  the_grid.taken_over = true;
}

void place_in_grid(int row, int column, unsigned char byte) {
  the_grid.cell(row, column) = {byte, true};
}

void blank_grid_row(int row) {
  for (int column = 1; column <= the_grid.width; ++column) the_grid.cell(row, column) = {' ', true};
}

void scroll_grid_area() {
  // Top row first, so that each row is read before it is overwritten. With height 4, rows 1 and 2
  // take rows 2 and 3, row 3 is blanked and row 4 stays.
  for (int row = 1; row < the_grid.height - 1; ++row) {
    for (int column = 1; column <= the_grid.width; ++column)
      the_grid.cell(row, column) = the_grid.cell(row + 1, column);
  }
  blank_grid_row(the_grid.height - 1);
  ++the_grid.scrolls;
}

void blank_grid_area() {
  for (int row = 1; row < the_grid.height; ++row) blank_grid_row(row);
}

void sound_grid_bell() {
  ++the_grid.bells;
}

void show_grid_operation(int row, int column) {
  the_grid.shown_cells = the_grid.cells;
  ++the_grid.operations;
  the_grid.shown_row = row;
  the_grid.shown_column = column;
}

void give_back_grid(int row, int column) {
  the_grid.given_back = true;
  the_grid.shown_row = row;
  the_grid.shown_column = column;
}

struct grid_as_display final : display {
  void take_over() override { take_over_grid(); }
  void place(int row, int column, unsigned char byte) override { place_in_grid(row, column, byte); }
  void scroll_area() override { scroll_grid_area(); }
  void blank_area() override { blank_grid_area(); }
  void sound_bell() override { sound_grid_bell(); }
  bool show_operation(int row, int column) override {
    if (the_grid.stop_leaves_cursor) {
      // The exchange empties the stop, so one operation alone is refused. Its cells are dropped,
      // and start_row and start_column tell the caller where the cursor now is.
      std::tie(start_row, start_column) = *std::exchange(the_grid.stop_leaves_cursor, std::nullopt);
      the_grid.cells = the_grid.shown_cells;
      return false;
    }
    show_grid_operation(row, column);
    return true;
  }
  // Places nothing and scrolls nothing: the cursor is recorded, and the call counts in operations
  // too.
  void follow_written_line_end(int row, int column) override { show_grid_operation(row, column); }
  void give_back(int row, int column) override { give_back_grid(row, column); }
};

}  // namespace

grid_screen& grid() {
  return the_grid;
}

vosket::display& grid_display(int width, int height, int start_row, int start_column) {
  the_grid = grid_screen{};
  the_grid.width = width;
  the_grid.height = height;
  the_grid.cells.assign(static_cast<std::size_t>(width * height), grid_cell{});
  the_grid.shown_cells = the_grid.cells;
  // One object serves every call, so its size and start are set again below, and an earlier
  // reference then means the new grid.
  static grid_as_display display;
  display.width = width;
  display.height = height;
  display.start_row = start_row;
  display.start_column = start_column;
  return display;
}

void fill_grid_row(int row, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < the_grid.width; ++i)
    the_grid.cell(row, static_cast<int>(i) + 1) = {static_cast<unsigned char>(text[i]), false};
  // Without this copy a later stop would bring back the cells from before the fill.
  the_grid.shown_cells = the_grid.cells;  // on the screen already
}

std::string grid_row(int row) {
  std::string text;
  for (int column = 1; column <= the_grid.width; ++column) text += static_cast<char>(the_grid.cell(row, column).byte);
  // On an all-blank row the search gives npos, and npos + 1 is 0, so the result is empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string grid_row_glyphs(int row) {
  std::string text;
  for (const char byte : grid_row(row)) text += vosket::terminal_glyph(static_cast<unsigned char>(byte), true);
  return text;
}
