// The console's display on a real terminal, in the ECMA-48 / VT100 sequences
// that every terminal speaks. Each console operation is gathered in one
// buffer and written with one call, so nothing flickers. Autowrap is off and
// a scrolling region keeps the last row out of every scroll, so the console's
// model alone decides what lands where. The restoring bytes are prepared
// ahead, so that a signal handler only has to write them.

#include "display.h"
#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Writes all bytes to the terminal; safe inside a signal handler.
bool write_to_terminal(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// What a signal handler writes to give the terminal back. Two slots, so that
// the one in use is never the one being rewritten.
struct restoring_bytes {
  std::array<char, 64> bytes;
  std::size_t length;
};
std::array<restoring_bytes, 2> restore_slots;
std::atomic<int> restore_slot_in_use{-1};  // -1: the terminal is as it was
static_assert(std::atomic<int>::is_always_lock_free);

// The terminal input while the cursor query has it without echo.
termios saved_input;
int quieted_input = -1;
std::atomic<bool> input_quieted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct terminal_state {
  int width = 80;
  int height = 25;
  bool utf8 = true;
  std::string pending;  // the bytes of the operation under way
  int known_row = 0;    // where the terminal's cursor stands; 0: unknown
  int known_column = 0;
};
terminal_state terminal;

void append_number(std::string& out, int value) {
  out += std::to_string(value);
}

void append_cursor_position(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

void move_terminal_cursor(int row, int column) {
  if (row == terminal.known_row && column == terminal.known_column) return;
  append_cursor_position(terminal.pending, row, column);
  terminal.known_row = row;
  terminal.known_column = column;
}

// Scrolling region, autowrap, colours and cursor as they were before the run.
std::string restoring_sequence(int row, int column) {
  std::string bytes = "\x1b[r\x1b[?7h\x1b[0m";
  append_cursor_position(bytes, row, std::min(column, terminal.width));
  bytes += "\x1b[?25h";
  return bytes;
}

void prepare_restoring(int row, int column) {
  const std::string bytes = restoring_sequence(row, column);
  const int slot = restore_slot_in_use.load() == 0 ? 1 : 0;
  restoring_bytes& target = restore_slots[static_cast<std::size_t>(slot)];
  target.length = std::min(bytes.size(), target.bytes.size());
  std::memcpy(target.bytes.data(), bytes.data(), target.length);
  restore_slot_in_use.store(slot);
}

void write_pending() {
  // The screen cannot refuse; a terminal that takes nothing just shows less.
  if (!terminal.pending.empty()) static_cast<void>(host().write_standard_output(terminal.pending));
  terminal.pending.clear();
  // Between operations the fatal report may write past the console.
  terminal.known_row = 0;
  terminal.known_column = 0;
}

void take_over_terminal() {
  std::string& out = terminal.pending;
  out += "\x1b[?25l\x1b[?7l\x1b[1;";
  append_number(out, terminal.height - 1);
  out += "r\x1b[37;40m";
  terminal.known_row = 0;  // setting the region homes the cursor
  terminal.known_column = 0;
}

void place_on_terminal(int row, int column, unsigned char byte) {
  move_terminal_cursor(row, column);
  const std::string_view shown = terminal_glyph(byte, terminal.utf8);
  terminal.pending += shown;
  // A glyph beyond ASCII may take another width on some terminals, and the
  // last column keeps the cursor, so the next place then positions anew.
  if (shown.size() == 1 && column < terminal.width) {
    terminal.known_column = column + 1;
  } else {
    terminal.known_row = 0;
  }
}

void blank_terminal_row(int row) {
  move_terminal_cursor(row, 1);
  terminal.pending += "\x1b[2K";
}

void scroll_terminal_area() {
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
  terminal.pending += '\a';
}

void show_terminal_operation(int row, int column) {
  move_terminal_cursor(row, std::min(column, terminal.width));
  prepare_restoring(row, column);
  write_pending();
}

void give_back_terminal(int row, int column) {
  terminal.pending += restoring_sequence(row, column);
  write_pending();
  restore_slot_in_use.store(-1);
}

// Ctrl-C, SIGTERM and SIGHUP: the terminal as it was, then the signal's own
// ending. Nothing is drawn here; the bytes were prepared beforehand.
void restore_and_end(int signal_number) {
  if (input_quieted.load()) tcsetattr(quieted_input, TCSANOW, &saved_input);
  const int slot = restore_slot_in_use.load();
  if (slot >= 0) {
    const restoring_bytes& restoring = restore_slots[static_cast<std::size_t>(slot)];
    write_to_terminal(restoring.bytes.data(), restoring.length);
  }
  // The handler was reset on entry and the signal is not held back.
  raise(signal_number);
}

void catch_ending_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the user had ignored (nohup, say) stays ignored.
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = restore_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    // Only an invalid signal number makes this fail, and these are valid.
    static_cast<void>(sigaction(signal_number, &action, nullptr));
  }
}

void read_terminal_size(int& width, int& height) {
  winsize size{};
  int result = 0;
  do result = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  while (result < 0 && errno == EINTR);
  if (result < 0 || size.ws_col == 0 || size.ws_row == 0) {
    width = 80;
    height = 25;
    return;
  }
  // A screen needs a scrolling area above its last row.
  width = std::min<int>(size.ws_col, 255);
  height = std::clamp<int>(size.ws_row, 2, 255);
}

bool quiet_input(int input) {
  if (tcgetattr(input, &saved_input) != 0) return false;
  termios quiet = saved_input;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  quieted_input = input;
  input_quieted.store(true);
  int result = 0;
  do result = tcsetattr(input, TCSANOW, &quiet);
  while (result < 0 && errno == EINTR);
  if (result != 0) input_quieted.store(false);
  return result == 0;
}

void restore_input() {
  int result = 0;
  do result = tcsetattr(quieted_input, TCSANOW, &saved_input);
  while (result < 0 && errno == EINTR);
  // Nothing more can be done for a terminal that refuses its own settings.
  input_quieted.store(false);
}

long milliseconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

bool read_count(std::string_view digits, int& value) {
  if (digits.empty() || digits.size() > 4) return false;
  value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + (digit - '0');
  }
  return value > 0;
}

// The last reply ESC [ row ; column R in what was read.
bool parse_cursor_reply(std::string_view input, int& row, int& column) {
  const std::size_t end = input.rfind('R');
  if (end == std::string_view::npos) return false;
  const std::size_t start = input.rfind("\x1b[", end);
  if (start == std::string_view::npos) return false;
  const std::string_view body = input.substr(start + 2, end - start - 2);
  const std::size_t split = body.find(';');
  return split != std::string_view::npos && read_count(body.substr(0, split), row) &&
         read_count(body.substr(split + 1), column);
}

bool read_cursor_reply(int input, int& row, int& column) {
  constexpr long wait_milliseconds = 300;
  const long deadline = milliseconds_now() + wait_milliseconds;
  std::string received;
  for (long left = wait_milliseconds; left > 0; left = deadline - milliseconds_now()) {
    pollfd ready{input, POLLIN, 0};
    const int result = poll(&ready, 1, static_cast<int>(left));
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    char chunk[64];
    const ssize_t got = read(input, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    received.append(chunk, static_cast<std::size_t>(got));
    if (received.size() > 256) received.erase(0, received.size() - 64);
    if (received.back() == 'R' && parse_cursor_reply(received, row, column)) return true;
  }
  return false;
}

// Asks the terminal where its cursor stands. The reply comes on the
// terminal's input: standard input when that is the terminal, else /dev/tty.
bool query_cursor(int& row, int& column) {
  int input = STDIN_FILENO;
  const bool own_input = isatty(STDIN_FILENO) == 0;
  if (own_input) {
    do input = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (input < 0 && errno == EINTR);
    if (input < 0) return false;
  }
  bool answered = false;
  if (quiet_input(input)) {
    constexpr std::string_view query = "\x1b[6n";
    if (write_to_terminal(query.data(), query.size())) answered = read_cursor_reply(input, row, column);
    restore_input();
  }
  // A descriptor opened only for reading the reply; its close cannot lose data.
  if (own_input) static_cast<void>(close(input));
  return answered;
}

bool names_utf8(std::string_view locale) {
  std::string lower(locale);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The character set comes from the first of the locale variables that is set.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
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

display terminal_display(int width, int height, int start_row, int start_column, bool utf8) {
  terminal = terminal_state{};
  terminal.width = width;
  terminal.height = height;
  terminal.utf8 = utf8;
  return display{width,
                 height,
                 start_row,
                 start_column,
                 take_over_terminal,
                 place_on_terminal,
                 scroll_terminal_area,
                 blank_terminal_area,
                 sound_terminal_bell,
                 show_terminal_operation,
                 give_back_terminal};
}

display open_terminal_display() {
  catch_ending_signals();
  int width = 80;
  int height = 25;
  read_terminal_size(width, height);
  // Without a reply the cursor is taken to stand on the last row, which
  // costs one scroll and never overwrites what the shell left.
  int row = height;
  int column = 1;
  if (query_cursor(row, column)) {
    row = std::clamp(row, 1, height);
    column = std::clamp(column, 1, width);
  } else {
    row = height;
    column = 1;
  }
  return terminal_display(width, height, row, column, locale_is_utf8());
}
