// SPDX-License-Identifier: MIT
#pragma once
// How a run of vosket ends: end_run after the last step of the export list
// flow, fatal_error after the first failing step. The layers that hold
// resources (line files, the console) register their clean-up here at
// start-up, and both ends run it.

#include "call_sites.h"

namespace vosket {

using run_action = void (*)();

// The error numbers that the layers raise; the report shows each one's
// message. The report takes any number: one without a message shows that of
// unprintable_error.
enum class error_number : int {
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_fault = 25,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  bad_file_mode = 54,
  file_already_open = 55,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_record_number = 63,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
  unprintable_error = 255,
};

// Gives closed standard streams /dev/null, notes once, at start-up, whether a
// user sits at the console (standard input and standard output both
// terminals), and makes broken pipes and the file size limit arrive as write
// errors. Called first, before the other layers register their actions and
// before any line file is opened.
void start_run_end();

void add_closing_action(run_action action);
void add_final_action(run_action action);
void add_line_end_follower(run_action action);
// Run before each fatal report's first byte: the console gives the terminal
// its own modes back there, so that the report wraps and scrolls as any
// text does, whatever the terminal's size.
void add_report_preparation(run_action action);

// Where the report goes: standard output, or, when standard output writes
// into a file that the run refuses to change, standard error, or nowhere
// when standard error writes into that file too (the exit status still
// tells of the failure).
enum class report_stream { standard_output, standard_error, none };
void send_report_to(report_stream stream);

// Exit status 0; nothing is printed.
[[noreturn]] void end_run();
// The report on standard output, then exit status 1.
[[noreturn]] void fatal_error(error_number error, call_site where);

// The location that a failure inside a closing action reports: that of the
// fatal report in progress, or end_of_run_site while end_run is closing.
inline constexpr call_site end_of_run_site = static_cast<call_site>(0xFFFF);
call_site closing_location();

}  // namespace vosket
