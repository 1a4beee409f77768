#pragma once
// The host services vosket uses, gathered in one struct of plain functions so
// that tests can stand in for any of them (fail the Nth call, fake a full
// disk, fix the clock). host() is the one instance the program runs on; it
// starts out with the POSIX implementations of platform_posix.cpp, and a test
// replaces a field by assigning to it (keeping the old pointer to forward to).
//
// File functions return a count or handle (0 or more) on success and the
// system's error code negated on failure; interrupted calls are retried
// inside and never seen here.

#include <cstddef>
#include <string>
#include <string_view>

// One reading of the local civil clock.
struct clock_reading {
  int year;        // e.g. 2001
  int month;       // 1 to 12
  int day;         // 1 to 31
  int hour;        // 0 to 23
  int minute;      // 0 to 59
  int second;      // 0 to 59 (60 in a leap second)
  int hundredths;  // 0 to 99, the fraction truncated
};

// What the line files need to know about an existing file.
struct file_info {
  bool regular;  // a plain file, not a directory, FIFO or device
  bool directory;
  bool owner_may_write;  // clear: the file is read-only on this host
};

struct platform {
  // Writes bytes to standard output, retrying interrupted and partial writes;
  // false when the bytes could not all be written.
  bool (*write_standard_output)(std::string_view bytes);
  // Hands bytes to standard output that may wait in the host's own buffer:
  // they go out when it fills, before anything else is written there, before
  // a file is read and before the process ends, so that nothing waits while
  // the run waits for the disk. Failures are not reported.
  void (*gather_standard_output)(std::string_view bytes);
  bool (*standard_input_is_terminal)();
  bool (*standard_output_is_terminal)();
  // The fatal report's key wait on the terminal of standard input: input
  // without echo, a short pause, typed-ahead keys dropped, one key read and
  // dropped, the terminal mode restored (also when a signal ends the wait).
  void (*wait_for_key)();
  // Makes broken pipes and the file size limit arrive as write errors
  // instead of ending the process.
  void (*ignore_write_signals)();
  // Ends the process; does not return.
  void (*exit_process)(int status);

  clock_reading (*read_clock)();

  // The current directory into path; 0, or the negated error code.
  int (*current_directory)(std::string& path);
  // Never block (a FIFO opens at once) and never take a controlling terminal.
  int (*open_for_reading)(const char* name);
  int (*open_for_writing)(const char* name);  // an existing file only
  int (*create_for_writing)(const char* name);
  int (*status_of_handle)(int handle, file_info& info);
  int (*status_of_name)(const char* name, file_info& info);
  // Up to count bytes; 0 at the end of the file.
  long (*read_file)(int handle, unsigned char* buffer, std::size_t count);
  // Bytes written, fewer than count when the system stopped taking them.
  long (*write_file)(int handle, const unsigned char* bytes, std::size_t count);
  int (*cut_to_zero_length)(int handle);
  int (*seek_to_start)(int handle);
  int (*close_file)(int handle);
};

platform& host();
