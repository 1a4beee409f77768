// SPDX-License-Identifier: MIT
#pragma once
// A program run by a test as a child process of its own: in a directory,
// with arguments, environment changes and limits of its own, standard input
// from /dev/null, and standard output handed to the test.

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct child_options {
  std::string program;
  std::vector<std::string> arguments;               // behind the program's own name
  std::string directory;                            // the child's working directory
  std::vector<std::string> environment;             // NAME=value, added or replacing the test's own; NAME: removed
  std::vector<std::pair<int, rlim_t>> soft_limits;  // e.g. {RLIMIT_FSIZE, 10}
  int output = -1;                                  // the child's standard output; -1 leaves it closed
  int error_output = -1;                            // the child's standard error; -1 keeps the test's own
  // Run in the child just before exec: async-signal-safe calls only.
  std::function<void()> setup;
};

struct child_end {
  int exit_status = -1;  // -1 when a signal ended the child
  int signal = 0;        // the signal that ended it, or 0
};

struct child_run {
  child_end end;
  std::string output;  // everything written to standard output
};

// Both ends close on exec, so that the child keeps only its standard output.
struct pipe_ends {
  int read = -1;
  int write = -1;
};
pipe_ends open_pipe();

// Any failure before exec ends the child with status 127, which no test
// expects.
pid_t start_child(const child_options& options);
child_end wait_for_child(pid_t child);

// Reads to the end; a pseudo-terminal ends with an error once its other side
// is gone, which counts as the end too.
std::string read_to_end(int descriptor);

// Runs the program with standard output into a pipe and reads it all.
child_run run_child(child_options options);
// The rest of such a run for a child already started (by fork, say) with
// `ends.write` as its output: closes this side's write end, reads the
// output to its end and waits for the child.
child_run collect_child(pid_t child, pipe_ends ends);

// True once the process sits in a read of its standard input, as a program
// that waits for a key does, which is the event a test of that wait needs.
// False while it does anything else, or where /proc/PID/syscall cannot be
// read; `can_see_system_calls` tells which.
bool reads_standard_input(pid_t process);
bool can_see_system_calls();

// The process number that a shell wrote into the file (echo $$ >FILE), or
// 0 until the line that holds it is whole.
pid_t noted_process(const std::string& file);

// True while the process is stopped by a signal (a Ctrl-Z), as
// /proc/PID/stat tells.
bool is_stopped(pid_t process);
// True once the process has ended: gone, or a zombie that its parent has
// still to reap.
bool has_gone(pid_t process);

// Waits until the process reads its standard input; false when it has
// ended first, or the test's time for waits is up (event_wait.h).
bool wait_for_read_of_standard_input(pid_t process);
