// SPDX-License-Identifier: MIT
#pragma once
// A stand-in host for vosket's tests: while it lives it is vosket's host, and
// it forwards every call to the host it replaced, except where a test tells
// it to fail a call from its Nth time on, to give a disk that fills up, to
// read a fixed clock, or to keep standard output in memory.

#include "platform.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct vosket_host_double final : vosket::platform {
  // A call that fails with `error` (an errno value) from its `from_call`th
  // time on, counted from 1; it never fails while error is 0.
  struct failing_call {
    int error = 0;
    int from_call = 1;
    int calls = 0;
    bool fails() { return ++calls >= from_call && error != 0; }
  };
  failing_call read, write, close, seek, cut;

  // A signal that the next file read raises before it reads, when not 0:
  // the run is stopped there, as by a user.
  int signal_at_read = 0;

  // The disk takes this many more bytes of file data, then short counts.
  std::optional<std::size_t> disk_room;

  // The run went on from a stop with the terminal taken, as the next look
  // at it tells, when set; and what the terminal answers a query, when set.
  bool went_on = false;
  std::optional<std::string> terminal_reply;

  // Readings handed out one per call, in order; the real clock once none is left.
  std::deque<vosket::clock_reading> clock_readings;

  // Standard output kept here instead of written, when asked: every byte
  // written or handed on to be gathered, in order (bytes that replace the
  // last ones in their place), and how many calls.
  bool keep_output = false;
  bool refuse_output = false;  // what is written is lost and the write fails
  std::string output;
  int output_writes = 0;
  int output_gathers = 0;

  // The file reads and writes asked of the host, and the sizes the reads
  // asked for; counted without allocating, since a test may take all memory.
  int file_reads = 0;
  std::size_t smallest_read = SIZE_MAX;
  std::size_t largest_read = 0;
  int file_writes = 0;

  vosket_host_double() : real(vosket::use_host(*this)) {}
  ~vosket_host_double() override { vosket::use_host(real); }
  vosket_host_double(const vosket_host_double&) = delete;
  vosket_host_double& operator=(const vosket_host_double&) = delete;

  bool write_standard_output(std::string_view bytes) override {
    if (!keep_output) return real.write_standard_output(bytes);
    ++output_writes;
    last_gathered = std::string::npos;
    if (!refuse_output) output += bytes;
    return !refuse_output;
  }
  void gather_standard_output(std::string_view bytes, vosket::gathering how) override {
    if (!keep_output) return real.gather_standard_output(bytes, how);
    ++output_gathers;
    if (how == vosket::gathering::replace_last && last_gathered <= output.size()) output.resize(last_gathered);
    last_gathered = output.size();
    if (!refuse_output) output += bytes;
  }
  // Kept output takes its bytes whole, through the call above.
  char* gathering_room(std::size_t count) override { return keep_output ? nullptr : real.gathering_room(count); }
  void gather_from_room(std::size_t used) override { real.gather_from_room(used); }
  // What was kept since the last call; it counts as written out.
  std::string take_output() {
    last_gathered = std::string::npos;
    return std::exchange(output, {});
  }
  void write_gathered_output() override {
    if (!keep_output) real.write_gathered_output();
  }
  bool standard_input_is_terminal() override { return real.standard_input_is_terminal(); }
  bool standard_output_is_terminal() override { return real.standard_output_is_terminal(); }
  bool colours_wanted() override { return real.colours_wanted(); }
  bool terminal_size(int& width, int& height) override { return real.terminal_size(width, height); }
  std::string ask_terminal(std::string_view query, char reply_end) override {
    return terminal_reply ? *terminal_reply : real.ask_terminal(query, reply_end);
  }
  bool locale_is_utf8() override { return real.locale_is_utf8(); }
  void catch_terminal_signals(std::string_view give_back, std::string_view take_again) override {
    real.catch_terminal_signals(give_back, take_again);
  }
  void note_terminal_taken(bool taken) override { real.note_terminal_taken(taken); }
  bool went_on_after_stop() override { return std::exchange(went_on, false) || real.went_on_after_stop(); }
  void take_back_last_gathered() override {
    if (!keep_output) return real.take_back_last_gathered();
    if (last_gathered <= output.size()) output.resize(last_gathered);
    last_gathered = std::string::npos;
  }
  void wait_for_key() override { real.wait_for_key(); }
  void keep_key_prompt(std::string_view prompt) override { real.keep_key_prompt(prompt); }
  void reopen_closed_standard_streams() override { real.reopen_closed_standard_streams(); }
  void ignore_write_signals() override { real.ignore_write_signals(); }
  [[noreturn]] void exit_process(int status) override {
    real.exit_process(status);
    std::abort();  // the real host does not come back
  }

  vosket::clock_reading read_clock() override {
    if (clock_readings.empty()) return real.read_clock();
    const vosket::clock_reading reading = clock_readings.front();
    clock_readings.pop_front();
    return reading;
  }

  const char* environment_value(const char* name) override { return real.environment_value(name); }
  void write_standard_error(std::string_view bytes) override { real.write_standard_error(bytes); }

  int current_directory(std::string& path) override { return real.current_directory(path); }
  int open_for_reading(const char* name) override { return real.open_for_reading(name); }
  int open_for_writing(const char* name) override { return real.open_for_writing(name); }
  int create_for_writing(const char* name) override { return real.create_for_writing(name); }
  int status_of_handle(int handle, vosket::file_info& info) override { return real.status_of_handle(handle, info); }
  int status_of_name(const char* name, vosket::file_info& info) override { return real.status_of_name(name, info); }
  int reached_name(const char* name, std::string& reached) override { return real.reached_name(name, reached); }
  int status_of_standard_output(vosket::file_info& info) override { return real.status_of_standard_output(info); }
  int status_of_standard_error(vosket::file_info& info) override { return real.status_of_standard_error(info); }

  long read_file(int handle, unsigned char* buffer, std::size_t count) override {
    ++file_reads;
    smallest_read = std::min(smallest_read, count);
    largest_read = std::max(largest_read, count);
    if (signal_at_read != 0) std::raise(signal_at_read);
    if (read.fails()) return -read.error;
    return real.read_file(handle, buffer, count);
  }
  long write_file(int handle, const unsigned char* bytes, std::size_t count) override {
    ++file_writes;
    if (write.fails()) return -write.error;
    if (disk_room && count > *disk_room) count = *disk_room;
    const long written = real.write_file(handle, bytes, count);
    if (disk_room && written > 0) *disk_room -= static_cast<std::size_t>(written);
    return written;
  }
  int cut_to_zero_length(int handle) override { return cut.fails() ? -cut.error : real.cut_to_zero_length(handle); }
  int seek_to_start(int handle) override { return seek.fails() ? -seek.error : real.seek_to_start(handle); }
  int close_file(int handle) override {
    if (!close.fails()) return real.close_file(handle);
    static_cast<void>(real.close_file(handle));  // the handle goes either way
    return -close.error;
  }

 private:
  vosket::platform& real;
  std::size_t last_gathered = std::string::npos;  // where the last hand-on begins in output
};
