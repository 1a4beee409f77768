// SPDX-License-Identifier: MIT
// The two ends of a vosket run and the fatal report.

#include "run_end.h"

#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vosket {
namespace {

using enum error_number;

struct message_entry {
  error_number error;
  std::string_view message;
};

constexpr message_entry messages[] = {
    {illegal_function_call, "Illegal function call"},
    {out_of_memory, "Out of memory"},
    {out_of_string_space, "Out of string space"},
    {device_fault, "Device fault"},
    {bad_file_name_or_number, "Bad file name or number"},
    {file_not_found, "File not found"},
    {bad_file_mode, "Bad file mode"},
    {file_already_open, "File already open"},
    {device_io_error, "Device I/O error"},
    {disk_full, "Disk full"},
    {input_past_end_of_file, "Input past end of file"},
    {bad_record_number, "Bad record number"},
    {bad_file_name, "Bad file name"},
    {too_many_files, "Too many files"},
    {device_unavailable, "Device unavailable"},
    {permission_denied, "Permission denied"},
    {disk_not_ready, "Disk not ready"},
    {disk_media_error, "Disk-media error"},
    {path_file_access_error, "Path/File access error"},
    {path_not_found, "Path not found"},
    {unprintable_error, "Unprintable error"},
};

std::string_view message_of(error_number error) {
  for (const message_entry& entry : messages) {
    if (entry.error == error) return entry.message;
  }
  return message_of(unprintable_error);
}

// The module name is filled up with spaces to eight characters.
constexpr std::string_view module_name = "VOSKET  ";

struct run_end_state {
  std::vector<run_action> closing_actions;
  std::vector<run_action> final_actions;
  std::vector<run_action> line_end_followers;
  std::vector<run_action> report_preparations;
  bool console = false;
  report_stream report_to = report_stream::standard_output;
  bool prompted = false;   // the key prompt is shown once, however many reports
  bool finishing = false;  // the final actions have begun
  call_site location = end_of_run_site;
};

run_end_state& state() {
  static run_end_state the_state;
  return the_state;
}

// A report that start-up code put into a list may itself end the run from
// inside the list (a second report); the lists are never changed after
// start-up, so indexing stays valid.
void run(const std::vector<run_action>& actions) {
  for (std::size_t i = 0; i < actions.size(); ++i) actions[i]();
}

// Nothing is allocated on the way out: the report may be for exhausted memory.
// A report that cannot be written still ends the run.
void write_out(std::string_view bytes) {
  switch (state().report_to) {
    case report_stream::standard_output:
      static_cast<void>(host().write_standard_output(bytes));
      break;
    case report_stream::standard_error:
      host().write_standard_error(bytes);
      break;
    case report_stream::none:
      break;
  }
}

void write_line_end() {
  write_out("\r\n");
  run(state().line_end_followers);
}

void write_report(error_number error, call_site where) {
  char location[16];
  const int length = std::snprintf(location, sizeof location, "%04X:%04X", unsigned{flow_segment},
                                   unsigned{static_cast<std::uint16_t>(where)});

  write_line_end();
  write_out(message_of(error));
  write_out(" in ");
  write_out("module ");
  write_out(module_name);
  write_out(" at address ");
  write_out({location, static_cast<std::size_t>(length)});
  write_line_end();
}

constexpr std::string_view key_prompt = "Hit any key to return to system";

// A stop during the wait lets the shell write below the prompt; the run
// shows it again on a fresh row when it goes on.
void prompt_for_key() {
  write_line_end();
  write_out(key_prompt);
  host().keep_key_prompt(key_prompt);
  host().wait_for_key();
  write_line_end();
}

[[noreturn]] void finish(int status) {
  run_end_state& s = state();
  if (!s.finishing) {
    s.finishing = true;
    run(s.final_actions);
  }
  host().exit_process(status);
  std::abort();  // exit_process does not come back
}

}  // namespace

void start_run_end() {
  host().reopen_closed_standard_streams();
  host().ignore_write_signals();
  state().console = host().standard_input_is_terminal() && host().standard_output_is_terminal();
}

void send_report_to(report_stream stream) {
  state().report_to = stream;
}

void add_closing_action(run_action action) {
  state().closing_actions.push_back(action);
}
void add_final_action(run_action action) {
  state().final_actions.push_back(action);
}
void add_line_end_follower(run_action action) {
  state().line_end_followers.push_back(action);
}
void add_report_preparation(run_action action) {
  state().report_preparations.push_back(action);
}

call_site closing_location() {
  return state().location;
}

void end_run() {
  run(state().closing_actions);
  finish(0);
}

// A failure inside the closing actions comes back here with the same location
// and gives a second report; that inner call finishes the closing and the run,
// so the key prompt and the final actions happen once.
void fatal_error(error_number error, call_site where) {
  run_end_state& s = state();
  s.location = where;
  run(s.report_preparations);
  write_report(error, where);
  if (!s.finishing) run(s.closing_actions);
  if (s.console && !s.prompted) {
    s.prompted = true;
    prompt_for_key();
  }
  finish(1);
}

}  // namespace vosket
