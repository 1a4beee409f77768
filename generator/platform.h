// SPDX-License-Identifier: MIT
#pragma once
// What vosket needs of the host: standard output, the terminal, the clock,
// the files of the line file layer, and the end of the process. Every other
// layer reaches the system only through this struct, so that tests can stand
// in a double that forwards to the real host and fails where it is told to.
// The real implementations are in platform_posix.cpp and platform_windows.cpp.
//
// File functions return a count or handle (0 or more) on success and the
// system's error code negated on failure; interrupted calls are retried
// inside and never seen here.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vosket {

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
  bool regular = false;  // a plain file, not a directory, FIFO or device
  bool directory = false;
  bool owner_may_write = false;  // clear: the file is read-only on this host
  // Device and inode: what tells two names of one file from two files.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// How bytes handed on to standard output stand to the ones before them.
enum class gathering {
  append,
  // They take the place of the bytes handed on last, if nothing was
  // written out or handed on since; otherwise they are appended. For bytes
  // that show the same thing anew, so that only the newest goes out.
  replace_last,
};

// The reasons beyond <cerrno>'s common set that the line files tell apart,
// as this host names them: a disk quota used up,
// a drive without its medium, a medium of a kind the drive cannot read.
extern const int quota_exceeded;
extern const int no_medium;
extern const int wrong_medium;

struct platform {
  virtual ~platform() = default;

  // Writes bytes to standard output after whatever was gathered, retrying
  // interrupted and partial writes; false when the bytes could not all be
  // written.
  virtual bool write_standard_output(std::string_view bytes) = 0;
  // Hands bytes to standard output that may wait in the host's own buffer:
  // they go out when it fills, before anything written at once, at
  // write_gathered_output and when the process ends. Failures are not
  // reported.
  virtual void gather_standard_output(std::string_view bytes, gathering how) = 0;
  // Room for up to `count` bytes behind what was gathered, for bytes that
  // the caller forms in place, sparing a copy: the progress line's, formed
  // once for every name. Null where the host has no such room, or not that
  // much; the caller then gathers the bytes as above. The bytes count as
  // gathered, appended, once gather_from_room hands on the first `used`.
  virtual char* gathering_room(std::size_t count) {
    static_cast<void>(count);
    return nullptr;
  }
  virtual void gather_from_room(std::size_t used) { static_cast<void>(used); }
  virtual void write_gathered_output() = 0;
  virtual bool standard_input_is_terminal() = 0;
  // A terminal that the console can draw on: one whose TERM names a kind of
  // terminal. With TERM unset, empty or "dumb" standard output counts as no
  // terminal, and gets the byte stream that a file gets.
  virtual bool standard_output_is_terminal() = 0;
  // Whether the console may set colours: not when the user has NO_COLOR set
  // to anything but the empty text.
  virtual bool colours_wanted() = 0;

  // The terminal on standard output: its size, false when it reports none.
  virtual bool terminal_size(int& width, int& height) = 0;
  // Writes the query to the terminal and gives what its input then holds,
  // up to and with the byte `reply_end`, or empty when no such reply came
  // within a short wait. Input is read without echo meanwhile; it comes
  // from standard input when that is the terminal, else from /dev/tty.
  virtual std::string ask_terminal(std::string_view query, char reply_end) = 0;
  // Whether the user's locale writes characters in UTF-8.
  virtual bool locale_is_utf8() = 0;
  // From now on Ctrl-C, SIGTERM and SIGHUP write out what was gathered and,
  // while the terminal is noted as taken, `give_back`, and then end the
  // process by the same signal. Ctrl-Z (SIGTSTP) does the same and stops
  // the process; when it goes on, it writes `take_again`. Both must leave
  // the cursor where it is.
  virtual void catch_terminal_signals(std::string_view give_back, std::string_view take_again) = 0;
  virtual void note_terminal_taken(bool taken) = 0;
  // True once after the run went on from a stop during which the terminal
  // was noted as taken: the shell may have written on the terminal and
  // scrolled it meanwhile. A host that catches no stop never goes on so.
  virtual bool went_on_after_stop() { return false; }
  // Takes the bytes handed on last back out, so that they never go out;
  // those that a signal has written out meanwhile stay where they are.
  virtual void take_back_last_gathered() {}

  // The fatal report's key wait on the terminal of standard input: input
  // without echo, a short pause, typed-ahead keys dropped, one key read and
  // dropped, the terminal mode restored (also when a signal ends the wait).
  virtual void wait_for_key() = 0;
  // The prompt of that wait: a stop during the wait (Ctrl-Z, then fg)
  // writes it again on a fresh row when the run goes on, below what the
  // shell wrote meanwhile. A host that catches no stop has nothing to do.
  virtual void keep_key_prompt(std::string_view prompt) { static_cast<void>(prompt); }
  // Gives each closed standard stream /dev/null, so that no file opened
  // later takes its handle and receives console text.
  virtual void reopen_closed_standard_streams() = 0;
  // Makes broken pipes and the file size limit arrive as write errors
  // instead of ending the process.
  virtual void ignore_write_signals() = 0;
  // Writes out what was gathered and ends the process; does not return.
  [[noreturn]] virtual void exit_process(int status) = 0;

  virtual clock_reading read_clock() = 0;

  // The value of the environment variable `name`, null when it is not set.
  virtual const char* environment_value(const char* name) = 0;
  // Writes a line of the run's own to standard error; failures are not
  // reported, as there is nowhere left to report them.
  virtual void write_standard_error(std::string_view bytes) = 0;

  // The current directory into path; 0, or the negated error code.
  virtual int current_directory(std::string& path) = 0;
  // Never block (a FIFO opens at once) and never take a controlling terminal.
  virtual int open_for_reading(const char* name) = 0;
  virtual int open_for_writing(const char* name) = 0;  // an existing file only
  virtual int create_for_writing(const char* name) = 0;
  virtual int status_of_handle(int handle, file_info& info) = 0;
  virtual int status_of_name(const char* name, file_info& info) = 0;
  // The file name that opening or creating `name` reaches: absolute, every
  // symbolic link on the way followed, the last one too where it leads to
  // nothing, so that two names reach the same one when creating either
  // would make the other. 0, or the negated error code.
  virtual int reached_name(const char* name, std::string& reached) = 0;
  virtual int status_of_standard_output(file_info& info) = 0;
  // The same of standard error; a host that has none gives -EBADF.
  virtual int status_of_standard_error(file_info& info) {
    static_cast<void>(info);
    return -EBADF;
  }
  // Up to count bytes; 0 at the end of the file.
  virtual long read_file(int handle, unsigned char* buffer, std::size_t count) = 0;
  // Bytes written, fewer than count when the system stopped taking them.
  virtual long write_file(int handle, const unsigned char* bytes, std::size_t count) = 0;
  virtual int cut_to_zero_length(int handle) = 0;
  virtual int seek_to_start(int handle) = 0;
  virtual int close_file(int handle) = 0;
};

// The host this program runs on.
platform& host_platform();

// The host the run uses: host_platform() unless a test stood in another.
platform& host();
// Makes `stand_in` the host; gives the one it replaces.
platform& use_host(platform& stand_in);

}  // namespace vosket
