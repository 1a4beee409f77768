// SPDX-License-Identifier: MIT
#pragma once
// A display that the console puts its screen model onto: the terminal of
// terminal_display.cpp, or a grid of cells that the tests read back. The
// console owns the model (cursor, wrap, scrolling decisions); a display only
// carries out what it is told and knows its size and where its cursor stood
// when the run began. Rows and columns count from 1; the scrolling area is
// rows 1 to height - 1, and no operation here touches row height.

#include <string_view>

namespace vosket {

struct display {
  virtual ~display() = default;

  // The console's first action: from here on the console tracks the cursor
  // and the display's own cursor is hidden.
  virtual void take_over() = 0;
  // Writes byte as a character into the cell, in the normal text colour.
  virtual void place(int row, int column, unsigned char byte) = 0;
  // Scrolls the scrolling area up by one row; the new bottom row is blank.
  virtual void scroll_area() = 0;
  virtual void blank_area() = 0;
  virtual void sound_bell() = 0;
  // One console operation is complete: the display's cursor goes to the
  // console's (column width + 1 shows as width) and all is on its way to
  // the screen. False when a stop let the shell write on the display since
  // the operation before: nothing of this one is shown, and start_row and
  // start_column tell where the display's cursor now stands.
  virtual bool show_operation(int row, int column) = 0;
  // Bytes written past the console (the fatal report) have ended a line
  // and moved the terminal's cursor, and may have scrolled it: nothing held
  // back for a row is drawn after them, and the display's cursor goes to
  // the console's as after an operation.
  virtual void follow_written_line_end(int row, int column) = 0;
  // The end of the run: the display as it was before take_over, its cursor
  // shown at the console's.
  virtual void give_back(int row, int column) = 0;

  int width = 80;   // 1 to 255
  int height = 25;  // 2 to 255
  // Where the display's cursor stood at the start, within the screen, or
  // after a stop, as show_operation says.
  int start_row = 25;
  int start_column = 1;
};

// The terminal on standard output, with its size and cursor read from it;
// Ctrl-C, SIGTERM and SIGHUP restore it before ending the process, and Ctrl-Z
// restores it before the stop and takes it again when the run goes on.
display& open_terminal_display();
// A terminal of the given size and start cursor, written to standard output
// through host(); nothing is asked of the terminal and no signal is caught.
// Without `colours` no colour is ever set.
display& terminal_display(int width, int height, int start_row, int start_column, bool utf8, bool colours);

// How a byte placed as a character shows on the terminal: its code page 437
// glyph in UTF-8, or, for a terminal without UTF-8, bytes 20 to 7E as
// themselves and "?" for all others. Never a control byte.
std::string_view terminal_glyph(unsigned char byte, bool utf8);

}  // namespace vosket
