// SPDX-License-Identifier: MIT
#include "child_process.h"

#include "event_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Child programs are started here with a chosen directory, environment, descriptors and limits,
// and their output and end are collected. run_child makes a pipe and passes its write end to
// start_child, which prepares all arrays from environ and the options, forks and executes;
// collect_child then reads the output and waits. The remaining functions watch a running process
// through /proc, so that a test can act once the process has reached a certain state.
extern char** environ;

namespace {

// Call this directly after the failed call, before anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string name_of(const std::string& setting) {
  return setting.substr(0, setting.find('='));
}

// The test's environment with the changes made: built before the fork, since
// the child may not allocate. A change without "=" only takes its name out.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> settings;
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || name_of(change) == name_of(*entry);
    if (!replaced) settings.emplace_back(*entry);
  }
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) settings.push_back(change);
  }
  return settings;
}

// The pointers lead into the strings, which must stay alive and unchanged until the exec. The null
// pointer at the end is what execve needs to find the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The hard limit stays as it was; a soft limit above it makes setrlimit fail.
bool set_soft_limit(int resource, rlim_t soft) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0) return false;
  limit.rlim_cur = soft;
  return setrlimit(resource, &limit) == 0;
}

// Every failure leaves through _exit, which skips the exit handlers and stream buffers copied from
// the test process; the parent sees status 127.
[[noreturn]] void exec_in_child(const child_options& options, char** argv, char** envp) {
  int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(127);
  if (options.output >= 0 && dup2(options.output, STDOUT_FILENO) < 0) _exit(127);
  // No output descriptor means standard output is closed; EBADF only says that it already was.
  if (options.output < 0 && close(STDOUT_FILENO) != 0 && errno != EBADF) _exit(127);
  if (options.error_output >= 0 && dup2(options.error_output, STDERR_FILENO) < 0) _exit(127);
  if (chdir(options.directory.c_str()) != 0) _exit(127);
  for (const auto& [resource, soft] : options.soft_limits) {
    if (!set_soft_limit(resource, soft)) _exit(127);
  }
  if (options.setup) options.setup();
  execve(options.program.c_str(), argv, envp);
  _exit(127);
}

}  // namespace

pipe_ends open_pipe() {
  int ends[2];
  // Both ends close at the exec. The copy that dup2 puts on standard output does not inherit the
  // flag and stays open.
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
  return {ends[0], ends[1]};
}

pid_t start_child(const child_options& options) {
  std::vector<std::string> args{options.program};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> changes = options.environment;
  // A library preloaded into everything the test runs may open a file at
  // start, where it would take the closed stream's handle, and may not fit
  // into a small address space, where it leaves files of its own behind:
  // libfaketime, which a check of reproducible builds preloads, does both.
  // Such a child runs without it, unless the test preloads a library of its
  // own.
  const bool preloads = std::any_of(changes.begin(), changes.end(),
                                    [](const std::string& change) { return name_of(change) == "LD_PRELOAD"; });
  const bool small_space = std::any_of(options.soft_limits.begin(), options.soft_limits.end(),
                                       [](const auto& limit) { return limit.first == RLIMIT_AS; });
  if ((options.output < 0 || small_space) && !preloads) changes.emplace_back("LD_PRELOAD");
  std::vector<std::string> settings = child_environment(changes);
  std::vector<char*> argv = pointers_to(args);
  std::vector<char*> envp = pointers_to(settings);
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) exec_in_child(options, argv.data(), envp.data());
  return child;
}

child_end wait_for_child(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

std::string read_to_end(int descriptor) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // On Linux, reading a pseudo-terminal's main side gives EIO once the other side is closed, so
    // EIO counts as the end of the output.
    if (got < 0 && errno != EIO) fail("reading the child's output");
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

child_run run_child(child_options options) {
  pipe_ends ends = open_pipe();
  options.output = ends.write;
  return collect_child(start_child(options), ends);
}

child_run collect_child(pid_t child, pipe_ends ends) {
  // While this process held a write end, the read below would never see the end of the pipe.
  close(ends.write);
  child_run run;
  // Reading comes before waiting, because a child that fills the pipe blocks until someone reads
  // and would never end.
  run.output = read_to_end(ends.read);
  close(ends.read);
  run.end = wait_for_child(child);
  return run;
}

bool reads_standard_input(pid_t process) {
  std::ifstream call("/proc/" + std::to_string(process) + "/syscall");
  long number = -1;
  std::string handle;
  // The file gives the call number and then its arguments in hex. For a process not in a call it
  // begins with a word, so reading the number fails and the answer is false.
  return call >> number >> handle && number == SYS_read && handle == "0x0";
}

pid_t noted_process(const std::string& file) {
  std::ifstream noted(file);
  const std::string line((std::istreambuf_iterator<char>(noted)), std::istreambuf_iterator<char>());
  return line.ends_with('\n') ? static_cast<pid_t>(std::atoi(line.c_str())) : 0;
}

namespace {

// The process's state as /proc/PID/stat tells it, or 0 when it is gone.
char process_state(pid_t process) {
  // The state follows the name, which is in parentheses and may hold any
  // byte: it is the field after the last ")".
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.size() > name_end + 2 ? stat[name_end + 2] : '\0';
}

}  // namespace

bool is_stopped(pid_t process) {
  return process_state(process) == 'T';
}

bool has_gone(pid_t process) {
  const char state = process_state(process);
  return state == '\0' || state == 'Z';
}

bool can_see_system_calls() {
  return std::ifstream("/proc/self/syscall").good();
}

namespace {

// Ended, and still to be waited for when it is the test's own child.
bool has_ended(pid_t process) {
  siginfo_t info{};
  // WNOWAIT leaves the ended child to be collected later. With WNOHANG a running child leaves
  // si_pid at 0, hence the comparison.
  if (waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == process;
  return kill(process, 0) != 0;  // another's child: gone once it cannot be signalled
}

}  // namespace

bool wait_for_read_of_standard_input(pid_t process) {
  bool ended = false;
  return wait_until([&] { return reads_standard_input(process) || (ended = has_ended(process)); },
                    "a read of standard input", std::chrono::milliseconds(5)) &&
         !ended;
}
