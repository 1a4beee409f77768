// SPDX-License-Identifier: MIT
#pragma once
// Line files: the numbered text files (1 to 255) through which vosket reads
// and writes. Input yields one line at a time; output ends each line with
// CR LF. Every failure ends the run through fatal_error with the location of
// the call; no operation returns a failure.

#include "call_sites.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vosket {

enum class file_mode { input, output };

// Puts close_all_line_files among the closing actions of the run end.
void start_line_files();

// A file that the run reads or writes, and the call that opens it.
struct run_file {
  std::string_view name;
  file_mode mode;
  call_site opened_at;
};
// Names every file of the run, before the first open and before any console
// text. A file that standard output writes into is refused at once, at the
// call that would open it, with the report on standard error. An output
// opened later is refused when it is one of these inputs under another name,
// looked up by name at its open. The list must last for the run.
void name_run_files(std::span<const run_file> files);

void open_line_file(int number, std::string_view name, file_mode mode, call_site where);
bool at_end(int number, call_site where);
std::string read_line(int number, call_site where);
// The same into a text the caller keeps, so that a loop reuses its room.
void read_line_into(int number, std::string& line, call_site where);
// The same line, valid until the file is used again: mostly read straight
// out of the file's buffer, else formed in `room`. Spares a copy per line.
std::string_view read_line_view(int number, std::string& room, call_site where);
// A line as read_line_view gives it. `plain` says that the line is known to
// hold no byte below 1B hex, as the usual line's scan has found: then no
// console rule needs to look at it again. False says nothing either way.
struct line_view {
  std::string_view text;
  bool plain = false;
};
// at_end, and while it is false read_line_view, as one step: the usual line,
// whole in the file's buffer, costs one look at the file. Failures report
// the site of the call that meets them.
std::optional<line_view> read_line_unless_at_end(int number, std::string& room, call_site at_end_site,
                                                 call_site read_site);
void rewind_line_file(int number, call_site where);  // input files only: else error 54
void write_line(int number, std::string_view text, call_site where);
// The line that the parts joined would give, written without forming it.
void write_line(int number, std::initializer_list<std::string_view> parts, call_site where);
// Room for a line of `length` bytes behind those that wait in an output
// file's buffer, with its CR LF already behind it: the caller puts the
// line's bytes there at once, and then calls finish_line_in_room, which
// writes out the blocks that the line has filled, as write_line would. Spares
// forming the line apart. Null for a line longer than a text, which the
// caller writes with write_line instead.
unsigned char* take_line_room(int number, std::size_t length, call_site where);
void finish_line_in_room(int number, call_site where);
void close_line_file(int number, call_site where);  // a number not open: nothing
// A failure here reports closing_location() of the run end.
void close_all_line_files();

}  // namespace vosket
