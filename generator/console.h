#pragma once
// The console as vosket shows it: a model of a text screen (W by H, a
// scrolling area of rows 1 to H - 1, a cursor) put onto the terminal, or a
// plain byte stream when standard output is not a terminal.

#include <optional>
#include <string_view>

#include "call_sites.h"

// Fixes the output mode, the screen size and the cursor's start position for
// the run, and registers the console's final action and line-end follower.
void start_console();

void print_line(std::string_view text);
void print_text(std::string_view text);
int cursor_column();
// An omitted row or column keeps its value; outside the screen is error 5.
void move_cursor(std::optional<int> row, std::optional<int> column, call_site where);
