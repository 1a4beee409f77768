// SPDX-License-Identifier: MIT
// The console's screen model and its stream mode. The model decides every
// wrap, scroll and cursor move itself; the display only carries them out, so
// a grid of cells shows exactly what the terminal shows.

#include "console.h"

#include "display.h"
#include "platform.h"
#include "run_end.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vosket {

namespace {

// A redirected run always counts 80 columns, whatever terminal the user sits
// at, so that the same inputs give the same stream everywhere.
constexpr int stream_width = 80;
constexpr int stream_height = 25;

struct console_state {
  output_mode mode = output_mode::stream;
  display* screen = nullptr;  // screen mode only
  int width = stream_width;
  int height = stream_height;
  int row = 1;
  int column = 1;  // width + 1: the last character went into column width
  bool scroll_owed = false;
  bool acted = false;  // the display is taken over until restore_console
  // The column the next byte of the stream takes; 8 bits, so it wraps on a
  // stream line of more than 255 columns.
  std::uint8_t stream_column = 1;
};

console_state console;

int width() {
  return console.width;
}
int height() {
  return console.height;
}
int bottom_row() {
  return height() - 1;
}  // of the scrolling area

// used: the columns of the row already taken.
bool text_fits(int used, std::size_t length) {
  return used <= width() && length <= static_cast<std::size_t>(width() - used);
}

void act_on_screen() {
  if (console.acted) return;
  console.acted = true;
  console.screen->take_over();
  if (console.scroll_owed) {
    console.scroll_owed = false;
    console.screen->scroll_area();
  }
}

void end_screen_line() {
  act_on_screen();
  console.column = 1;
  if (console.row == height()) console.row = bottom_row();
  if (console.row == bottom_row()) {
    console.screen->scroll_area();
  } else {
    ++console.row;
  }
}

void place_character(unsigned char byte) {
  if (console.column == width() + 1) end_screen_line();
  console.screen->place(console.row, console.column, byte);
  ++console.column;
}

void move_home() {
  console.row = 1;
  console.column = 1;
}

void move_right() {
  if (console.column < width()) {
    ++console.column;
  } else if (console.row <= height() - 2) {
    ++console.row;
    console.column = 1;
  }
}

void move_left() {
  if (console.column > 1) {
    --console.column;
  } else if (console.row >= 2 && console.row <= bottom_row()) {
    --console.row;
    console.column = width();
  }
}

void act_on_byte(unsigned char byte) {
  act_on_screen();
  switch (byte) {
    case 7:
      console.screen->sound_bell();
      break;
    case 9:
      // Spaces up to the next tab stop, at least one; they wrap like text.
      do place_character(' ');
      while ((console.column - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      end_screen_line();
      break;
    case 11:
      move_home();
      break;
    case 12:
      console.screen->blank_area();
      move_home();
      break;
    case 28:
      move_right();
      break;
    case 29:
      move_left();
      break;
    case 30:
      if (console.row >= 2 && console.row <= bottom_row()) --console.row;
      break;
    case 31:
      if (console.row <= height() - 2) ++console.row;
      break;
    default:
      place_character(byte);
      break;
  }
}

// After a stop the shell may have written on the screen: the run goes on
// where the display found the cursor, on a row of its own: that row when
// the cursor stands at its start, else the next; from the last row, after
// a scroll, as at the start.
void go_on_from_fresh_row() {
  console.row = console.screen->start_row;
  console.column = console.screen->start_column;
  if (console.column != 1 || console.row == height()) end_screen_line();
}

// An operation on the screen, shown once it is done; done again from a fresh
// row when the display could not show it for a stop.
template <typename Operation>
void on_screen(Operation operation) {
  operation();
  while (console.acted && !console.screen->show_operation(console.row, console.column)) {
    go_on_from_fresh_row();
    operation();
  }
}

void place_on_screen(std::string_view text) {
  if (!text_fits(console.column - 1, text.size()) && console.column != 1) end_screen_line();
  for (char byte : text) act_on_byte(static_cast<unsigned char>(byte));
}

void end_stream_line(std::string& bytes) {
  bytes += "\r\n";
  console.stream_column = 1;
}

// The bytes that stream mode drops, turns into a line end or counts apart.
constexpr std::array<bool, 256> stream_controls = [] {
  std::array<bool, 256> table{};
  for (unsigned char byte : {0, 9, 10, 11, 12, 13}) table[byte] = true;
  return table;
}();

bool is_stream_control(char byte) {
  return stream_controls[static_cast<unsigned char>(byte)];
}

// How many bytes of text come before its first stream control; 14 is one
// above the highest control.
std::size_t ordinary_run(std::string_view text) {
  std::size_t run = count_leading_bytes_from(text, 14);
  while (run < text.size() && !is_stream_control(text[run])) ++run;
  return run;
}

void add_stream_control(std::string& bytes, char byte) {
  switch (byte) {
    case 0:
      return;
    case 10:
    case 13:
      end_stream_line(bytes);
      return;
    case 9:
      console.stream_column = static_cast<std::uint8_t>(((console.stream_column + 8) & ~7) + 1);
      break;
    default:
      console.stream_column = 1;
      break;  // 11 and 12
  }
  bytes += byte;
}

// Ordinary bytes go out as they are, each taking one column, so they are
// copied a run at a time.
void add_to_stream(std::string& bytes, std::string_view text) {
  const auto used = static_cast<std::uint8_t>(console.stream_column - 1);
  if (!text_fits(used, text.size()) && console.stream_column != 1) end_stream_line(bytes);
  while (!text.empty()) {
    const std::size_t run = ordinary_run(text);
    bytes.append(text.substr(0, run));
    console.stream_column = static_cast<std::uint8_t>(console.stream_column + run);
    if (run == text.size()) return;
    add_stream_control(bytes, text[run]);
    text.remove_prefix(run + 1);
  }
}

// The host gathers stream output and writes it out before the run reads on,
// reports or ends. A stream that takes nothing loses the text, and the run
// goes on regardless. Kept between prints for its room.
std::string stream_bytes;

void print_to_stream(std::string_view text, bool end_with_line) {
  stream_bytes.clear();
  add_to_stream(stream_bytes, text);
  if (end_with_line) end_stream_line(stream_bytes);
  if (!stream_bytes.empty()) host().gather_standard_output(stream_bytes, gathering::append);
}

void print_on_screen(std::string_view text, bool end_with_line) {
  on_screen([&] {
    place_on_screen(text);
    if (end_with_line) end_screen_line();
  });
}

void print(std::string_view text, bool end_with_line) {
  if (console.mode == output_mode::screen) {
    print_on_screen(text, end_with_line);
  } else {
    print_to_stream(text, end_with_line);
  }
}

// The texts of one name's display, by the rules of print_text, all placed
// before the display is told. Out of line, so that the stream's way, taken
// for every name of a redirected run, keeps its registers.
[[gnu::noinline]] void show_progress_on_screen(int column, int blanked, std::string_view name) {
  on_screen([&] {
    act_on_screen();
    console.column = column;
    for (int i = 0; i < blanked; ++i) place_on_screen("  ");
    console.column = column;
    place_on_screen("   ");
    place_on_screen(name);
  });
}

// One name's display in stream mode, where the name holds no stream
// control: the bytes go straight into room that holds them all, a name being
// shown for every line of the definition file.
struct progress_room {
  char* at;

  void end_line() {
    *at++ = '\r';
    *at++ = '\n';
    console.stream_column = 1;
  }
  // A text of ordinary bytes, by the fit rule.
  void put(std::string_view text) {
    const auto used = static_cast<std::uint8_t>(console.stream_column - 1);
    if (!text_fits(used, text.size()) && console.stream_column != 1) end_line();
    std::copy_n(text.data(), text.size(), at);
    at += text.size();
    console.stream_column = static_cast<std::uint8_t>(console.stream_column + text.size());
  }
  // Two spaces `pairs` times over: a pair that does not fit begins a new
  // line, and as many as fit go in at once.
  void put_blanks(int pairs) {
    while (pairs > 0) {
      auto used = static_cast<std::uint8_t>(console.stream_column - 1);
      if (!text_fits(used, 2) && console.stream_column != 1) {
        end_line();
        used = 0;
      }
      const int fitting = text_fits(used, 2) ? (width() - used) / 2 : 1;
      const auto length = static_cast<std::size_t>(2 * std::min(pairs, fitting));
      std::memset(at, ' ', length);
      at += length;
      console.stream_column = static_cast<std::uint8_t>(console.stream_column + length);
      pairs -= static_cast<int>(length / 2);
    }
  }
};

// Room for the blanks, the three spaces and the name, and a line end
// before every row of them, where the host lends none; it only grows.
std::vector<char> progress_bytes;

void show_progress_in_stream(int blanked, std::string_view name, bool name_is_plain) {
  if (!name_is_plain && ordinary_run(name) != name.size()) {
    stream_bytes.clear();
    for (int i = 0; i < blanked; ++i) add_to_stream(stream_bytes, "  ");
    add_to_stream(stream_bytes, "   ");
    add_to_stream(stream_bytes, name);
    host().gather_standard_output(stream_bytes, gathering::append);
    return;
  }
  const std::size_t bound = 3 * static_cast<std::size_t>(blanked) + name.size() + 16;
  char* const lent = host().gathering_room(bound);
  if (lent == nullptr && progress_bytes.size() < bound) progress_bytes.resize(bound);
  char* const start = lent != nullptr ? lent : progress_bytes.data();
  progress_room room{start};
  room.put_blanks(blanked);
  room.put("   ");
  room.put(name);
  const auto used = static_cast<std::size_t>(room.at - start);
  if (lent != nullptr) {
    host().gather_from_room(used);
  } else {
    host().gather_standard_output({start, used}, gathering::append);
  }
}

bool outside(const std::optional<int>& value, int last) {
  return value && (*value < 1 || *value > last);
}

void register_console_actions() {
  static bool registered = false;
  if (registered) return;
  add_final_action(restore_console);
  add_line_end_follower(follow_report_line_end);
  // The report is no console text: it goes onto the terminal as the shell's
  // text would, wrapping at the right edge and scrolling every row.
  add_report_preparation(restore_console);
  registered = true;
}

// Output starts on a fresh bottom row of the scrolling area; the row the
// shell left the cursor on stays as it is.
void start_cursor_at(int row, int column) {
  console.row = row;
  console.column = column;
  if (console.row == height()) {
    console.row = bottom_row();
    console.scroll_owed = true;
  }
}

// A move that was found to lie on the screen; an omitted row is the one
// that the cursor is on as the move is made.
void place_cursor(std::optional<int> row, std::optional<int> column) {
  const auto move = [&] {
    console.row = row.value_or(console.row);
    console.column = column.value_or(console.column);
  };
  if (console.mode == output_mode::stream) return move();
  on_screen([&] {
    act_on_screen();
    move();
  });
}

}  // namespace

void start_console_on(output_mode mode, display& screen) {
  register_console_actions();
  console = console_state{};
  console.mode = mode;
  console.screen = &screen;
  console.width = screen.width;
  console.height = screen.height;
  start_cursor_at(screen.start_row, screen.start_column);
}

void start_console() {
  if (host().standard_output_is_terminal()) {
    start_console_on(output_mode::screen, open_terminal_display());
    return;
  }
  register_console_actions();
  console = console_state{};
  start_cursor_at(stream_height, 1);
}

void print_line(std::string_view text) {
  print(text, true);
}

void print_text(std::string_view text) {
  print(text, false);
}

void show_progress(int column, int blanked, std::string_view name, bool name_is_plain, call_site where) {
  // The second move goes to the same column, so it cannot fail once the
  // first has passed.
  if (column < 1 || column > width()) fatal_error(error_number::illegal_function_call, where);
  if (console.mode == output_mode::screen) {
    show_progress_on_screen(column, blanked, name);
  } else {
    show_progress_in_stream(blanked, name, name_is_plain);
  }
}

int cursor_column() {
  return console.column == width() + 1 ? 1 : console.column;
}

void move_cursor(std::optional<int> row, std::optional<int> column, call_site where) {
  if (outside(row, height()) || outside(column, width())) fatal_error(error_number::illegal_function_call, where);
  place_cursor(row, column);
}

void restore_console() {
  if (console.mode != output_mode::screen || !console.acted) return;
  console.acted = false;
  console.screen->give_back(console.row, console.column);
}

void follow_report_line_end() {
  console.column = 1;
  if (console.row == height()) {
    console.row = bottom_row();
  } else if (console.row < bottom_row()) {
    ++console.row;
  }
  if (console.mode == output_mode::screen && console.acted)
    console.screen->follow_written_line_end(console.row, console.column);
}

}  // namespace vosket
