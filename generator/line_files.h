#pragma once
// Line files: the numbered text files (1 to 255) through which vosket reads
// and writes. Input yields one line at a time; output ends each line with
// CR LF. Every failure ends the run through fatal_error with the location of
// the call; no operation returns a failure.

#include "call_sites.h"

#include <string>
#include <string_view>

namespace vosket {

enum class file_mode { input, output };

// Puts close_all_line_files among the closing actions of the run end.
void start_line_files();

void open_line_file(int number, std::string_view name, file_mode mode, call_site where);
bool at_end(int number, call_site where);
std::string read_line(int number, call_site where);
void rewind_line_file(int number, call_site where);  // input files only: else error 54
void write_line(int number, std::string_view text, call_site where);
void close_line_file(int number, call_site where);  // a number not open: nothing
// A failure here reports closing_location() of the run end.
void close_all_line_files();

}  // namespace vosket
