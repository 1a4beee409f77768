#include "grid_display.h"

namespace {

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
  ++the_grid.operations;
  the_grid.shown_row = row;
  the_grid.shown_column = column;
}

void give_back_grid(int row, int column) {
  the_grid.given_back = true;
  the_grid.shown_row = row;
  the_grid.shown_column = column;
}

}  // namespace

grid_screen& grid() {
  return the_grid;
}

display grid_display(int width, int height, int start_row, int start_column) {
  the_grid = grid_screen{};
  the_grid.width = width;
  the_grid.height = height;
  the_grid.cells.assign(static_cast<std::size_t>(width * height), grid_cell{});
  return display{width,         height,           start_row,       start_column,    take_over_grid,
                 place_in_grid, scroll_grid_area, blank_grid_area, sound_grid_bell, show_grid_operation,
                 give_back_grid};
}

void fill_grid_row(int row, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < the_grid.width; ++i)
    the_grid.cell(row, static_cast<int>(i) + 1) = {static_cast<unsigned char>(text[i]), false};
}

std::string grid_row(int row) {
  std::string text;
  for (int column = 1; column <= the_grid.width; ++column) text += static_cast<char>(the_grid.cell(row, column).byte);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string grid_row_glyphs(int row) {
  std::string text;
  for (const char byte : grid_row(row)) text += terminal_glyph(static_cast<unsigned char>(byte), true);
  return text;
}
