// SPDX-License-Identifier: MIT
// Runs a script of run-end, text and line-file steps given on the command
// line, in the current directory, so that tests can watch a failing step end
// a real process. Each step's call site is its position in the script (the
// first step is 0001). Results go to standard output:
//   at_end N          prints "T" or "F"
//   read N            prints "<" line ">"; skip N reads a line and prints nothing
//   open N NAME in|out, write N TEXT, rewind N, close N, close_all
//   write_bytes N COUNT   one line of COUNT bytes "x"
//   join LENGTH       joins two texts of LENGTH bytes in all, prints "joined"
//   fatal ERROR       fatal_error with that number; end: end_run
//   follower / closing / final   registers an action that prints "|", "[closing]" or "[final]"
//   file_size_limit BYTES, handle_limit COUNT   setrlimit RLIMIT_FSIZE, RLIMIT_NOFILE
//   fail_read|fail_write|fail_close|fail_seek|fail_cut ERRNO   that host call fails from now on
//   disk_room BYTES   the disk takes that many more bytes of file data, then short counts
//   no_memory         every later allocation fails
//   gather TEXT       hands TEXT to standard output through the host's gathering
//   die               ends the driver by SIGKILL, with no chance to write anything out
//   signal_at_read SIGNAL   the next file read raises that signal first
// The script ends with exit status 0 when it runs out without ending the run.

#include "line_files.h"
#include "platform.h"
#include "run_end.h"
#include "text.h"
#include "vosket_host_double.h"

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace vosket;

bool allocations_fail = false;

vosket_host_double& stand_in() {
  static vosket_host_double the_double;
  return the_double;
}

void say(std::string_view text) {
  static_cast<void>(host().write_standard_output(text));
}

// The call fails from its next time on.
void fail_from_now_on(vosket_host_double::failing_call& call, int code) {
  call.error = code;
  call.from_call = call.calls + 1;
}

void limit_file_size(long bytes) {
  rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(99);
}

// Only the soft limit, raised again on the way out, so that the sanitizers'
// own work at exit still finds handles.
rlimit handles_before{};

void limit_handles(long count) {
  if (getrlimit(RLIMIT_NOFILE, &handles_before) != 0) std::exit(99);
  rlimit limit{static_cast<rlim_t>(count), handles_before.rlim_max};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(99);
  std::atexit([] { (void)setrlimit(RLIMIT_NOFILE, &handles_before); });
}

// The parts of a join are views of this, made before any step, so that only
// the join itself allocates.
const std::string filler(40000, 'x');

void join_to_length(std::size_t length, call_site where) {
  std::string_view all(filler);
  std::string joined = join_texts({all.substr(0, length / 2), all.substr(0, length - length / 2)}, where);
  say(joined.size() == length ? "joined" : "wrong length");
}

int number(const char* argument) {
  return std::atoi(argument);
}
file_mode mode(std::string_view argument) {
  return argument == "in" ? file_mode::input : file_mode::output;
}

void read_and_show(int file, call_site where) {
  std::string line = read_line(file, where);
  say("<");
  say(line);
  say(">");
}

struct script_step {
  std::string_view name;
  int arguments;
  void (*run)(char** arguments, call_site where);
};

const script_step script_steps[] = {
    {"open", 3, [](char** a, call_site w) { open_line_file(number(a[0]), a[1], mode(a[2]), w); }},
    {"at_end", 1, [](char** a, call_site w) { say(at_end(number(a[0]), w) ? "T" : "F"); }},
    {"read", 1, [](char** a, call_site w) { read_and_show(number(a[0]), w); }},
    {"skip", 1, [](char** a, call_site w) { (void)read_line(number(a[0]), w); }},
    {"write", 2, [](char** a, call_site w) { write_line(number(a[0]), a[1], w); }},
    {"write_bytes", 2,
     [](char** a, call_site w) {
       write_line(number(a[0]), std::string(static_cast<std::size_t>(number(a[1])), 'x'), w);
     }},
    {"rewind", 1, [](char** a, call_site w) { rewind_line_file(number(a[0]), w); }},
    {"close", 1, [](char** a, call_site w) { close_line_file(number(a[0]), w); }},
    {"close_all", 0, [](char**, call_site) { close_all_line_files(); }},
    {"join", 1, [](char** a, call_site w) { join_to_length(static_cast<std::size_t>(number(a[0])), w); }},
    {"fatal", 1, [](char** a, call_site w) { fatal_error(static_cast<error_number>(number(a[0])), w); }},
    {"end", 0, [](char**, call_site) { end_run(); }},
    {"follower", 0, [](char**, call_site) { add_line_end_follower([] { say("|"); }); }},
    {"closing", 0, [](char**, call_site) { add_closing_action([] { say("[closing]"); }); }},
    {"final", 0, [](char**, call_site) { add_final_action([] { say("[final]"); }); }},
    {"file_size_limit", 1, [](char** a, call_site) { limit_file_size(number(a[0])); }},
    {"handle_limit", 1, [](char** a, call_site) { limit_handles(number(a[0])); }},
    {"fail_read", 1, [](char** a, call_site) { fail_from_now_on(stand_in().read, number(a[0])); }},
    {"fail_write", 1, [](char** a, call_site) { fail_from_now_on(stand_in().write, number(a[0])); }},
    {"fail_close", 1, [](char** a, call_site) { fail_from_now_on(stand_in().close, number(a[0])); }},
    {"fail_seek", 1, [](char** a, call_site) { fail_from_now_on(stand_in().seek, number(a[0])); }},
    {"fail_cut", 1, [](char** a, call_site) { fail_from_now_on(stand_in().cut, number(a[0])); }},
    {"disk_room", 1, [](char** a, call_site) { stand_in().disk_room = static_cast<std::size_t>(number(a[0])); }},
    {"no_memory", 0, [](char**, call_site) { allocations_fail = true; }},
    {"gather", 1, [](char** a, call_site) { host().gather_standard_output(a[0], gathering::append); }},
    {"die", 0, [](char**, call_site) { std::raise(SIGKILL); }},
    {"signal_at_read", 1, [](char** a, call_site) { stand_in().signal_at_read = number(a[0]); }},
};

// Runs the step at args[i], returns the index of the next one.
int run_step(int count, char** args, int i, call_site where) {
  for (const script_step& step : script_steps) {
    if (step.name == args[i] && i + step.arguments < count) {
      step.run(args + i + 1, where);
      return i + 1 + step.arguments;
    }
  }
  say("unknown step");
  std::exit(98);
}

}  // namespace

void* operator new(std::size_t size) {
  void* memory = allocations_fail ? nullptr : std::malloc(size ? size : 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

int main(int count, char** args) {
  stand_in();
  start_run_end();
  start_line_files();
  int position = 1;
  for (int i = 1; i < count; ++position) i = run_step(count, args, i, static_cast<call_site>(position));
  return 0;
}
