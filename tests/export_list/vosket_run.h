// SPDX-License-Identifier: MIT
#pragma once
// Running the real vosket in a directory of its own: a fresh temporary
// directory per test, the input files written into it, the tool run there
// as a child process with standard input from /dev/null, and what it printed,
// its exit status and the files it left read back.

#include "temporary_directory.h"
#include "text_lines.h"

#include <sys/resource.h>

#include <string>
#include <vector>

// A test's own directory, with the tool's input files written into it and
// its output files read back.
struct scratch_directory {
  temporary_directory made;
  std::string path = made.path;

  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool holds(const std::string& name) const;
};

struct run_options {
  // The child's limit on the size of any file it writes (a full disk).
  rlim_t file_size_limit = RLIM_INFINITY;
  // Standard output to a file instead of a pipe; a file counts against the
  // size limit, a pipe does not.
  bool output_to_file = false;
  // Standard output appended to this file of the directory (made when
  // missing) instead; the output read back is what the run added to it.
  const char* output_into = nullptr;
  // Standard output opened on this file of the directory at its first byte,
  // as the shell's 1<> does; the output read back is what the file then holds.
  const char* output_over = nullptr;
  // Standard error on that same open file too, as the shell's 2>&1 gives it.
  bool errors_with_output = false;
  // Standard error appended to this file of the directory instead.
  const char* errors_into = nullptr;
  // Standard input and output closed; nothing is read back.
  bool closed_standard_streams = false;
  // NAME=value, added to the test's own environment or replacing a setting.
  std::vector<std::string> environment = {};
  // Standard error kept for the test instead of going to the test's own.
  bool keep_errors = false;
  // The program to run, when not the tool under test.
  std::string program = {};
};

struct run_result {
  int exit_status = -1;  // -1 when the tool did not exit normally
  std::string output;    // everything written to standard output
  std::string errors;    // standard error, when kept
};

run_result run_vosket(const scratch_directory& directory, const run_options& options = {});

// The lines of a file, each ended by CR LF; bytes behind the last CR LF
// come back as one more line, so that a missing line end shows.
std::vector<std::string> split_lines(const std::string& bytes);

// A file of the fixtures folder beside these tests, as stored.
std::string fixture(const std::string& name);

// The worked example's three inputs.
void write_worked_example(const scratch_directory& directory);

// The console lines printed before the conversion loop, in stream form.
std::string banner_output();
std::string status_output();  // banner_output and "Generating ..."

// Why the screen tests are the POSIX tool's alone: Wine's console takes the
// mode for virtual-terminal sequences but shows them as text, so vosket.exe
// writes the byte stream there, as into a file.
inline constexpr const char* wine_console_reason =
    "a terminal that acts on the sequences; Wine's console shows them as text";

// The report line as it reaches a redirected standard output.
std::string report_output(const std::string& message, const std::string& site);
