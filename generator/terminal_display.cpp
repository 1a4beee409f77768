// SPDX-License-Identifier: MIT
// The console's display on a real terminal, in the ECMA-48 / VT100 sequences
// that every terminal speaks. Each console operation is gathered in one
// buffer and handed on whole to standard output, which writes a block of
// them at a time, so nothing flickers and a long run costs few writes.
// Autowrap is off and a scrolling region keeps the last row out of every
// scroll, so the console's model alone decides what lands where. The bytes
// that give the terminal back on a signal, and take it again after a stop,
// are prepared at the start, so that a signal handler only has to write them.

#include "display.h"
#include "platform.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vosket {

namespace {

// Code page 437 as the PC's text screen shows it, one code point per byte.
// Byte 00 shows as a blank and FF as a no-break space.
constexpr char16_t code_page_437[] =
    u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    u" !\"#$%&'()*+,-./0123456789:;<=>?"
    u"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    u"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof code_page_437 / sizeof code_page_437[0] == 257);

struct glyph {
  std::array<char, 3> bytes;  // every code point above lies below U+10000
  std::size_t length;
};

glyph encode_utf8(char16_t point) {
  const auto byte = [](unsigned value) { return static_cast<char>(value); };
  if (point < 0x80) return {{byte(point), 0, 0}, 1};
  if (point < 0x800) return {{byte(0xC0 | (point >> 6)), byte(0x80 | (point & 0x3F)), 0}, 2};
  return {{byte(0xE0 | (point >> 12)), byte(0x80 | ((point >> 6) & 0x3F)), byte(0x80 | (point & 0x3F))}, 3};
}

const std::array<glyph, 256>& utf8_glyphs() {
  static const std::array<glyph, 256> glyphs = [] {
    std::array<glyph, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = encode_utf8(code_page_437[i]);
    return table;
  }();
  return glyphs;
}

struct terminal_state {
  int width = 80;
  int height = 25;
  bool utf8 = true;
  bool colours = true;  // the text colours are set; not with NO_COLOR
  std::string pending;  // the bytes of the operation under way
  int known_row = 0;    // where the terminal's cursor stands; 0: unknown
  int known_column = 0;
};
terminal_state terminal;

// The row that the latest operations placed characters on, kept as its
// cells while nothing else happens on the terminal. Each operation hands it
// on drawn anew, in place of its drawing before if that has not gone out
// yet: the progress line rewrites one row for every name, and between two
// reads of a file only its last state need reach the terminal. The cells
// the terminal ends up with are the same.
struct open_row {
  int row = 0;  // 0: none
  int first = 0;
  int last = 0;
  std::array<std::int16_t, 256> cells;  // the byte placed in each column, -1: none
  // While every cell from first to last holds a glyph of one byte, those
  // glyphs in a row: the drawing is then one cursor move and a copy.
  std::array<char, 256> plain;
  int placed_cells = 0;
  bool all_plain = true;
  bool handed_on = false;  // the piece handed on last is a drawing of it alone
  bool changed = false;    // since that drawing
};
open_row placed;
void close_open_row();

// Several moves go out for every name, so the digits come from to_chars,
// which costs a fraction of a formatted print.
void append_cursor_position(std::string& out, int row, int column) {
  // Rows and columns have at most three digits; the bounds leave room for
  // the separator and the final letter.
  char sequence[32] = "\x1b[";
  char* const row_end = std::to_chars(sequence + 2, sequence + 12, row).ptr;
  *row_end = ';';
  char* const column_end = std::to_chars(row_end + 1, sequence + 24, column).ptr;
  *column_end = 'H';
  out.append(sequence, static_cast<std::size_t>(column_end + 1 - sequence));
}

void move_terminal_cursor(int row, int column) {
  if (row == terminal.known_row && column == terminal.known_column) return;
  append_cursor_position(terminal.pending, row, column);
  terminal.known_row = row;
  terminal.known_column = column;
}

// The text colours, light grey on black, and the terminal's own colours
// again: neither when the user asked for no colour.
std::string_view text_colours(bool colours) {
  return colours ? "\x1b[37;40m" : "";
}
std::string_view own_colours(bool colours) {
  return colours ? "\x1b[0m" : "";
}

// Scrolling region, autowrap, colours and cursor as they were before the run.
std::string restoring_sequence(int row, int column) {
  std::string bytes = "\x1b[r\x1b[?7h";
  bytes += own_colours(terminal.colours);
  append_cursor_position(bytes, row, std::min(column, terminal.width));
  bytes += "\x1b[?25h";
  return bytes;
}

// What a signal writes between two operations, where the terminal's cursor
// stands at the console's: the region is reset with the cursor saved around
// it, since setting a region homes the cursor.
std::string signal_restoring_sequence(bool colours) {
  std::string bytes =
      "\x1b"
      "7\x1b[r\x1b"
      "8\x1b[?7h";
  bytes += own_colours(colours);
  bytes += "\x1b[?25h";
  return bytes;
}

// Cursor hidden, autowrap off, the scrolling region above the last row, the
// text colours where they are wanted. Setting the region homes the cursor;
// when the cursor must stay where it is, it is saved around that.
std::string taking_sequence(int height, bool keep_cursor, bool colours) {
  char bytes[64];
  const int length = std::snprintf(bytes, sizeof bytes,
                                   keep_cursor ? "\x1b[?25l\x1b[?7l\x1b"
                                                 "7\x1b[1;%dr\x1b"
                                                 "8"
                                               : "\x1b[?25l\x1b[?7l\x1b[1;%dr",
                                   height - 1);
  std::string sequence(bytes, static_cast<std::size_t>(length));
  sequence += text_colours(colours);
  return sequence;
}

// An operation's bytes wait with the rest of standard output, so that the
// terminal gets a block at a time: before the run reads a file, reports or
// waits for a key, at its end, and when a signal takes the terminal away.
void write_pending() {
  // The screen cannot refuse; a terminal that takes nothing just shows less.
  if (!terminal.pending.empty()) host().gather_standard_output(terminal.pending, gathering::append);
  terminal.pending.clear();
  // Between operations the fatal report may write past the console.
  terminal.known_row = 0;
  terminal.known_column = 0;
}

void take_over_terminal() {
  close_open_row();
  host().note_terminal_taken(true);
  terminal.pending += taking_sequence(terminal.height, false, terminal.colours);
  terminal.known_row = 0;  // setting the region homes the cursor
  terminal.known_column = 0;
}

void place_glyph(int row, int column, unsigned char byte, std::string& out) {
  if (row != terminal.known_row || column != terminal.known_column) {
    append_cursor_position(out, row, column);
    terminal.known_row = row;
  }
  const std::string_view shown = terminal_glyph(byte, terminal.utf8);
  out += shown;
  // A glyph beyond ASCII may take another width on some terminals, and the
  // last column keeps the cursor, so the next place then positions anew.
  if (shown.size() == 1 && column < terminal.width) {
    terminal.known_column = column + 1;
  } else {
    terminal.known_row = 0;
  }
}

// The open row's cells, from where the terminal's cursor is unknown.
void draw_open_row(std::string& out) {
  terminal.known_row = 0;
  if (placed.all_plain && placed.placed_cells == placed.last - placed.first + 1) {
    append_cursor_position(out, placed.row, placed.first);
    out.append(placed.plain.data() + placed.first, static_cast<std::size_t>(placed.placed_cells));
    if (placed.last < terminal.width) {
      terminal.known_row = placed.row;
      terminal.known_column = placed.last + 1;
    }
    return;
  }
  for (int column = placed.first; column <= placed.last; ++column) {
    const std::int16_t byte = placed.cells[static_cast<std::size_t>(column)];
    if (byte >= 0) place_glyph(placed.row, column, static_cast<unsigned char>(byte), out);
  }
}

// Before anything else reaches the terminal, the open row's last state goes
// ahead of it and the row is closed. Its drawing joins the bytes of the
// operation under way, which reach standard output in one piece: a drawing
// handed on before stays where it is, so the row is drawn twice, but what
// a signal writes out never holds the row's blanking without what follows.
void close_open_row() {
  if (placed.row == 0) return;
  if (placed.changed) draw_open_row(terminal.pending);
  placed.row = 0;
}

void place_on_terminal(int row, int column, unsigned char byte) {
  if (placed.row != row) {
    close_open_row();
    placed.row = row;
    placed.first = column;
    placed.last = column;
    placed.cells.fill(-1);
    placed.placed_cells = 0;
    placed.all_plain = true;
    placed.handed_on = false;
  }
  std::int16_t& cell = placed.cells[static_cast<std::size_t>(column)];
  if (cell < 0) ++placed.placed_cells;
  cell = byte;
  const std::string_view shown = terminal_glyph(byte, terminal.utf8);
  if (shown.size() == 1) {
    placed.plain[static_cast<std::size_t>(column)] = shown[0];
  } else {
    placed.all_plain = false;
  }
  placed.first = std::min(placed.first, column);
  placed.last = std::max(placed.last, column);
  placed.changed = true;
}

void blank_terminal_row(int row) {
  close_open_row();
  move_terminal_cursor(row, 1);
  terminal.pending += "\x1b[2K";
}

void scroll_terminal_area() {
  close_open_row();
  const int bottom = terminal.height - 1;
  if (bottom > 1) {
    // An index on the region's bottom row scrolls the region alone.
    move_terminal_cursor(bottom, 1);
    terminal.pending +=
        "\x1b"
        "D";
  }
  // The new row takes the text colours, also where a terminal leaves it in
  // its own.
  blank_terminal_row(bottom);
}

void blank_terminal_area() {
  for (int row = 1; row < terminal.height; ++row) blank_terminal_row(row);
}

void sound_terminal_bell() {
  close_open_row();
  terminal.pending += '\a';
}

// The operation's bytes are handed on in one piece, an open row's drawing
// last, with the cursor at the console's, so that a signal finds it there.
// A piece that is the open row's drawing alone takes the place of the one
// before it, while that one still waits.
void hand_on_terminal_operation(int row, int column) {
  if (placed.row == 0) {
    move_terminal_cursor(row, std::min(column, terminal.width));
    write_pending();
    return;
  }
  const bool drawing_alone = terminal.pending.empty();
  draw_open_row(terminal.pending);
  move_terminal_cursor(row, std::min(column, terminal.width));
  host().gather_standard_output(terminal.pending,
                                drawing_alone && placed.handed_on ? gathering::replace_last : gathering::append);
  terminal.pending.clear();
  placed.handed_on = drawing_alone;
  placed.changed = false;
  terminal.known_row = 0;
  terminal.known_column = 0;
}

// A count of 1 to 9999 at the start of text, which it then leaves.
bool read_count(std::string_view& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop == text.data() || value < 1 || value > 9999) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

// The last reply ESC [ row ; column R in what the terminal sent.
bool parse_cursor_reply(std::string_view input, int& row, int& column) {
  const std::size_t start = input.rfind("\x1b[");
  if (start == std::string_view::npos) return false;
  std::string_view body = input.substr(start + 2);
  if (!read_count(body, row) || !body.starts_with(';')) return false;
  body.remove_prefix(1);
  return read_count(body, column) && body == "R";
}

// Where the terminal's cursor stands, as it answers within a short wait;
// without an answer, on the last row, which costs one scroll and never
// overwrites what the shell left.
void ask_cursor_position(int width, int height, int& row, int& column) {
  if (parse_cursor_reply(host().ask_terminal("\x1b[6n", 'R'), row, column)) {
    row = std::min(row, height);
    column = std::min(column, width);
  } else {
    row = height;
    column = 1;
  }
}

// Looked at once the operation is handed on, so that a stop at any point of
// it is seen: whatever the stop wrote out was drawn for the screen before
// it, and what waits is taken back, since the shell may have written on the
// terminal and scrolled it since. The terminal then says where its cursor is.
bool show_terminal_operation(display& screen, int row, int column) {
  hand_on_terminal_operation(row, column);
  if (!host().went_on_after_stop()) return true;
  host().take_back_last_gathered();
  placed.row = 0;
  ask_cursor_position(terminal.width, terminal.height, screen.start_row, screen.start_column);
  return false;
}

// The row that the progress line left open has had its last drawing handed
// on before the report's first byte; drawn again after the report's line
// ends, which scroll the terminal but not the model, it would land on the
// report. So the row is closed as it stands.
void follow_terminal_line_end(int row, int column) {
  close_open_row();
  hand_on_terminal_operation(row, column);
}

// After a stop since the last operation the terminal's cursor stays where
// the shell left it, below whatever it wrote.
void give_back_terminal(int row, int column) {
  close_open_row();
  if (host().went_on_after_stop()) {
    terminal.pending = signal_restoring_sequence(terminal.colours);
  } else {
    terminal.pending += restoring_sequence(row, column);
  }
  write_pending();
  host().note_terminal_taken(false);
}

// The terminal as the console's display.
struct terminal_screen final : display {
  void take_over() override { take_over_terminal(); }
  void place(int row, int column, unsigned char byte) override { place_on_terminal(row, column, byte); }
  void scroll_area() override { scroll_terminal_area(); }
  void blank_area() override { blank_terminal_area(); }
  void sound_bell() override { sound_terminal_bell(); }
  bool show_operation(int row, int column) override { return show_terminal_operation(*this, row, column); }
  void follow_written_line_end(int row, int column) override { follow_terminal_line_end(row, column); }
  void give_back(int row, int column) override { give_back_terminal(row, column); }
};

// The terminal's size; a screen needs a scrolling area above its last row.
void read_terminal_size(int& width, int& height) {
  if (!host().terminal_size(width, height)) {
    width = 80;
    height = 25;
    return;
  }
  width = std::min(width, 255);
  height = std::clamp(height, 2, 255);
}

}  // namespace

std::string_view terminal_glyph(unsigned char byte, bool utf8) {
  if (!utf8) {
    static const std::array<char, 256> plain = [] {
      std::array<char, 256> table{};
      for (std::size_t i = 0; i < table.size(); ++i) table[i] = i >= 0x20 && i <= 0x7E ? static_cast<char>(i) : '?';
      return table;
    }();
    return {&plain[byte], 1};
  }
  const glyph& shown = utf8_glyphs()[byte];
  return {shown.bytes.data(), shown.length};
}

display& terminal_display(int width, int height, int start_row, int start_column, bool utf8, bool colours) {
  terminal = terminal_state{};
  placed = open_row{};
  terminal.width = width;
  terminal.height = height;
  terminal.utf8 = utf8;
  terminal.colours = colours;
  static terminal_screen screen;
  screen.width = width;
  screen.height = height;
  screen.start_row = start_row;
  screen.start_column = start_column;
  return screen;
}

display& open_terminal_display() {
  int width = 80;
  int height = 25;
  read_terminal_size(width, height);
  const bool colours = host().colours_wanted();
  // After a stop the next operation puts the cursor where the console has it.
  host().catch_terminal_signals(signal_restoring_sequence(colours), taking_sequence(height, true, colours));
  int row = height;
  int column = 1;
  ask_cursor_position(width, height, row, column);
  return terminal_display(width, height, row, column, host().locale_is_utf8(), colours);
}

}  // namespace vosket
