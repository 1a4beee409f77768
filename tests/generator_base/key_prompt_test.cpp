// SPDX-License-Identifier: MIT
// The fatal report at a terminal: the driver runs on a pseudo-terminal, as a
// user at the console would run vosket.

#include "child_process.h"
#include "event_wait.h"
#include "pseudo_terminal.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

struct terminal_run {
  int master = -1;
  int slave = -1;
  pid_t child = -1;
  std::string output;

  ~terminal_run() {
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  // Reads until the output ends with the text or the time is up.
  bool read_until(const std::string& text, int milliseconds = 10000) {
    while (!output.ends_with(text)) {
      pollfd ready{master, POLLIN, 0};
      const auto left = static_cast<int>(time_left_to_wait().count());
      if (poll(&ready, 1, std::min(milliseconds, left)) <= 0) {
        std::cerr << "gave up waiting for \"" << text << "\" on the terminal\n";
        return false;
      }
      char chunk[256];
      ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) return false;
      output.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  tcflag_t local_modes() {
    termios mode{};
    EXPECT_EQ(tcgetattr(slave, &mode), 0);
    return mode.c_lflag;
  }
};

void start_on_terminal(terminal_run& run, const std::string& directory) {
  const pseudo_terminal_ends ends = open_pseudo_terminal(terminal_handling::user_input);
  run.master = ends.main_side;
  run.slave = ends.other_side;

  // A key typed before the report: echoed now, and dropped by the key wait.
  ASSERT_EQ(write(run.master, "x", 1), 1);
  ASSERT_TRUE(run.read_until("x"));
  run.output.clear();

  // The report asks for a key only on a terminal that TERM names, and the
  // test's own environment may have none.
  ASSERT_EQ(setenv("TERM", "xterm", 1), 0);
  run.child = fork();
  ASSERT_GE(run.child, 0);
  if (run.child == 0) {
    setsid();
    if (ioctl(run.slave, TIOCSCTTY, 0) != 0 || dup2(run.slave, 0) < 0 || dup2(run.slave, 1) < 0 ||
        chdir(directory.c_str()) != 0)
      _exit(97);
    execl(DRIVER_DIR "/base_driver", "base_driver", "fatal", "53", static_cast<char*>(nullptr));
    _exit(96);
  }
}

TEST(KeyPrompt, AtATerminalTheReportWaitsForAFreshKeyAndRestoresTheMode) {
  if (!can_see_system_calls()) GTEST_SKIP() << "needs /proc/PID/syscall to see the key wait";
  temporary_directory dir;
  terminal_run run;
  start_on_terminal(run, dir.path);
  if (HasFatalFailure()) return;

  const std::string prompt = "Hit any key to return to system";
  ASSERT_TRUE(run.read_until(prompt)) << run.output;
  EXPECT_EQ(run.output, report_line("File not found", 1) + "\r\n" + prompt);

  // The key typed ahead does not end the wait; input is neither echoed nor
  // gathered into lines meanwhile.
  ASSERT_TRUE(wait_for_read_of_standard_input(run.child)) << "the wait ended without a key";
  EXPECT_EQ(run.local_modes() & (ICANON | ECHO), 0u);

  ASSERT_EQ(write(run.master, "k", 1), 1);
  ASSERT_TRUE(run.read_until(prompt + "\r\n")) << run.output;
  int status = 0;
  ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
  run.child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(run.local_modes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

TEST(KeyPrompt, ASignalDuringTheWaitStillRestoresTheMode) {
  if (!can_see_system_calls()) GTEST_SKIP() << "needs /proc/PID/syscall to see the key wait";
  temporary_directory dir;
  terminal_run run;
  start_on_terminal(run, dir.path);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.read_until("Hit any key to return to system")) << run.output;
  ASSERT_TRUE(wait_for_read_of_standard_input(run.child));
  ASSERT_EQ(kill(run.child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
  run.child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(run.local_modes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

}  // namespace
