// SPDX-License-Identifier: MIT
// An ending signal in the middle of a large file: the real kivunpack reads
// the archive from a pipe that the test feeds, so the test knows the run is
// inside the file once the target reports a write, and signals it there.
// Nothing of the unfinished file is left, under its name or aside, an old
// file that -o was to replace is unchanged, and the run ends by the signal,
// also when a second signal comes while the first one's clean-up runs; on
// Windows a Ctrl-C does the same. What a run killed outright leaves aside
// does not stand in a later one's way. Files that writers make side by side
// are all taken away by the signal.
#include "child_process.h"
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write_to(int handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(handle, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(written, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(written);
  }
}

// Blocks until a file in `dir` is written to.
void wait_for_a_write(int watch) {
  alignas(inotify_event) char events[4096];
  ASSERT_GT(read(watch, events, sizeof events), 0) << std::strerror(errno);
}

struct signal_case {
  int signal_number;
  bool replace;
};

// The status of a Windows program that a Ctrl-C ended (STATUS_CONTROL_C_EXIT),
// as Wine gives it to its parent: its low byte.
constexpr int ended_by_ctrl_c = 0x3A;

// kivunpack extracting a.kiv of `dir` into its out/ (replacing with -o),
// with the signal shim preloaded and told what to do by `shim`; what it
// prints goes nowhere.
child_end extract_under_signal_shim(const fs::path& dir, bool replace, std::vector<std::string> shim) {
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  child_options child;
  child.program = TOOL_PATH;
  child.arguments = {"-d", "out", "a.kiv"};
  if (replace) child.arguments.insert(child.arguments.begin(), "-o");
  child.directory = dir.string();
  // The sanitizers' runtime wants to be loaded first; the shim comes before it.
  child.environment = std::move(shim);
  child.environment.insert(child.environment.begin(), "LD_PRELOAD=" SIGNAL_SHIM_PATH);
  child.environment.push_back("ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") +
                              ":verify_asan_link_order=0");
  child.output = nowhere;
  child.error_output = nowhere;
  child.setup = [] {
    for (const int ending : {SIGINT, SIGTERM, SIGHUP}) signal(ending, SIG_DFL);
  };
  const child_end end = wait_for_child(start_child(child));
  close(nowhere);
  return end;
}

// On Windows the signal is a Ctrl-C, which Wine hands the program as a
// console's event when SIGINT comes.
TEST(Signals, AnEndingSignalLeavesNoFileCutShortAndEndsTheRunByIt) {
  // The test writes to a pipe whose reader it kills.
  signal(SIGPIPE, SIG_IGN);
  const std::string old_contents = "the old file";
  const bool windows = windows_tools_under_test();
  const std::vector<int> endings = windows ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
  const tool_command kivunpack = command_for_tool(TOOL_PATH);
  for (const int signal_number : endings) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (replace ? " with -o" : ""));
      temporary_directory dir;
      fs::create_directory(dir / "out");
      if (replace) write_file_bytes(dir / "out" / "big", old_contents);
      const int watch = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, (dir / "out").c_str(), IN_MODIFY), 0);

      const pipe_ends archive = open_pipe();
      const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
      child_options child;
      child.program = kivunpack.program;
      child.arguments = kivunpack.arguments;
      if (replace) child.arguments.emplace_back("-o");
      child.arguments.insert(child.arguments.end(), {"-d", "out", "-"});
      child.directory = dir.path.string();
      child.output = nowhere;
      child.setup = [&] {
        // Whatever the test's own parent ignores, the run sees the default.
        for (const int ending : {SIGINT, SIGTERM, SIGHUP}) signal(ending, SIG_DFL);
        if (dup2(archive.read, STDIN_FILENO) < 0) _exit(127);
      };
      const pid_t pid = start_child(child);
      close(archive.read);
      close(nowhere);

      // A file of 64 MiB, of which the first MiB is sent.
      const std::string head = archive_start() + file_record("big", "", 0x20, noon_2001, 64u << 20);
      write_to(archive.write, head + std::string(1u << 20, 'x'));
      wait_for_a_write(watch);
      kill(pid, signal_number);
      const child_end end = wait_for_child(pid);
      close(archive.write);
      close(watch);

      if (windows) {
        EXPECT_EQ(end.exit_status, ended_by_ctrl_c);
      } else {
        EXPECT_EQ(end.signal, signal_number);
      }
      const std::map<std::string, std::string> left =
          replace ? std::map<std::string, std::string>{{"big", old_contents}} : std::map<std::string, std::string>{};
      EXPECT_EQ(tree_picture(dir / "out"), left);
    }
  }
}

// A second signal while the first one's clean-up runs (a double Ctrl-C, a
// slow file system): the preloaded shim raises the first inside a file's
// contents and the second as the handler removes the file. The second waits,
// the file goes all the same, and the run ends by the first.
TEST(Signals, ASecondSignalWaitsForTheCleanUpOfTheFirst) {
  SKIP_UNLESS_POSIX_TOOL("POSIX signals; Ctrl-C on Windows is a console's event");
  struct two_signals {
    int first;
    int second;
    bool replace;
  };
  const two_signals cases[] = {
      {SIGINT, SIGINT, false}, {SIGINT, SIGINT, true}, {SIGTERM, SIGHUP, false}, {SIGHUP, SIGINT, true}};
  const std::string old_contents = "the old file";
  for (const two_signals& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second) + (c.replace ? " with -o" : ""));
    temporary_directory dir;
    fs::create_directory(dir / "out");
    if (c.replace) write_file_bytes(dir / "out" / "big", old_contents);
    // Two reads' worth of contents: the first write leaves the file cut short.
    write_file_bytes(dir / "a.kiv", archive_start() + file_record("big", std::string(3u << 20, 'x')) + archive_end);
    const child_end end = extract_under_signal_shim(
        dir.path, c.replace,
        {"TEST_FIRST_SIGNAL=" + std::to_string(c.first), "TEST_SECOND_SIGNAL=" + std::to_string(c.second)});

    EXPECT_EQ(end.signal, c.first);
    // Names only: a file left behind would fill the report with its contents.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "out"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, c.replace ? std::vector<std::string>{"big"} : std::vector<std::string>{});
    if (c.replace) {
      EXPECT_TRUE(read_file_bytes(dir / "out" / "big") == old_contents) << "the old file changed";
    }
  }
}

// Files made side by side, each by its own writer: the preloaded shim holds
// every writer inside its file's contents and sends the signal once three
// files are unfinished. None of them is left, under its name or aside, an
// old file that -o was to replace is unchanged, and the run ends by the
// signal.
TEST(Signals, AnEndingSignalRemovesTheUnfinishedFileOfEveryWriter) {
  SKIP_UNLESS_POSIX_TOOL("a shim preloaded into the POSIX tool holds its writers");
  const std::string old_contents = "the old file";
  std::string archive = archive_start();
  for (const char* dir : {"a", "b", "c"})
    archive += directory_start(dir) + file_record("f", std::string(1000, 'x')) + directory_end;
  archive += archive_end;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (replace ? " with -o" : ""));
      temporary_directory dir;
      std::map<std::string, std::string> left;
      for (const char* sub : {"a", "b", "c"}) {
        fs::create_directories(dir / "out" / sub);
        left[std::string(sub) + "/"] = "";
        if (!replace) continue;
        write_file_bytes(dir / "out" / sub / "f", old_contents);
        left[std::string(sub) + "/f"] = old_contents;
      }
      write_file_bytes(dir / "a.kiv", archive);
      const child_end end = extract_under_signal_shim(
          dir.path, replace,
          {"TEST_FIRST_SIGNAL=" + std::to_string(signal_number), "TEST_UNFINISHED_FILES=3", "KIVUNPACK_WRITERS=3"});

      EXPECT_EQ(end.signal, signal_number);
      EXPECT_EQ(tree_picture(dir / "out"), left);
    }
  }
}

// What a run killed outright (SIGKILL, a power cut) leaves aside is never
// written to, and never keeps -o from replacing a file.
TEST(Signals, LeftoversOfAKilledRunNeverStandInTheWay) {
  temporary_directory dir;
  std::map<std::string, std::string> before = {{"a", "old"}};
  for (int i = 0; i < 100; ++i) before[".kivunpack-" + std::to_string(i)] = "leftover";
  fs::create_directory(dir / "out");
  for (const auto& [name, contents] : before) write_file_bytes(dir / "out" / name, contents);
  write_file_bytes(dir / "a.kiv", archive_start() + file_record("a", "new") + archive_end);
  const tool_run run = run_tool(dir.path, {"-o", "-d", "out", "a.kiv"});
  EXPECT_EQ(run.status, 0) << run.errors;
  std::map<std::string, std::string> after = before;
  after["a"] = "new";
  EXPECT_EQ(tree_picture(dir / "out"), after);
}

}  // namespace
