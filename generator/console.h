// SPDX-License-Identifier: MIT
#pragma once
// The console as vosket shows it: a model of a text screen (W by H, a
// scrolling area of rows 1 to H - 1, a cursor) put onto the terminal, or a
// plain byte stream when standard output is not a terminal.

#include "call_sites.h"

#include <optional>
#include <string_view>

namespace vosket {

struct display;

// Fixes the output mode, the screen size and the cursor's start position for
// the run, and registers the console's final action and line-end follower.
void start_console();

// Screen: the model is put onto a display. Stream: the texts go to standard
// output as bytes and the display only lends its size and start cursor.
enum class output_mode { screen, stream };
// start_console on a display of the caller's choosing; a later call starts
// the console afresh (the tests start one per case).
void start_console_on(output_mode mode, display& screen);

void print_line(std::string_view text);
void print_text(std::string_view text);
int cursor_column();
// An omitted row or column keeps its value; outside the screen is error 5.
void move_cursor(std::optional<int> row, std::optional<int> column, call_site where);
// One name on the progress line: move_cursor to `column` on the cursor's
// row, print_text of two spaces `blanked` times, move_cursor to `column`
// again, print_text of three spaces and of the name. It shows what those
// calls show, as one operation: the display is told once, so that the
// blanking never reaches the terminal without the name, and a stream gets
// the bytes in one piece. A column off the screen is error 5 at `where`.
// With `name_is_plain` the caller vouches that the name holds no byte below
// 1B hex, so that the stream need not look for its controls.
void show_progress(int column, int blanked, std::string_view name, bool name_is_plain, call_site where);

// The final action: gives the display back with its cursor shown at the
// console's cursor, if the console has acted on it. Harmless when repeated.
void restore_console();
// The line-end follower: the fatal report, written past the console, has
// ended a line; the cursor follows it without scrolling.
void follow_report_line_end();

}  // namespace vosket
