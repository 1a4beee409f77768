// SPDX-License-Identifier: MIT
// The console on a real terminal: a tmux pane of 80 by 25 runs a driver, and
// the pane must show what the grid shows for the same operations, with the
// terminal given back afterwards, also when a signal ends the run.

#include "console.h"
#include "console_script.h"
#include "file_bytes.h"
#include "grid_display.h"
#include "temporary_directory.h"
#include "tmux_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vosket;

// A tmux pane that runs a shell script in a directory of its own.
class tmux_pane {
 public:
  explicit tmux_pane(const std::string& script) {
    std::ofstream(directory_ / "run.sh") << "exec 2>" << directory_ / "stderr"
                                         << "\n"
                                         << "cd " << directory_.path << "\nexport LC_ALL=C.UTF-8\nunset LANGUAGE\n"
                                         << script << "\n";
    started_ = tmux_.start(directory_.path, "sh " + (directory_ / "run.sh").string());
  }

  // Waits until the script has ended and the pane shows all it wrote; its
  // exit status, or -1 when it never ran to its end.
  int finish() { return started_ ? tmux_.wait_for_end() : -1; }

  std::vector<std::string> rows() { return tmux_.rows(); }
  std::string show(const std::string& format) { return tmux_.ask("display -p '" + format + "'"); }
  std::string file(const std::string& name) { return read_file_bytes(directory_ / name); }

 private:
  temporary_directory directory_;
  tmux_session tmux_{pane_charset::utf8};
  bool started_ = false;
};

bool tmux_is_installed() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

const std::string driver = std::string(DRIVER_DIR) + "/console_driver";
const std::string signal_driver = std::string(DRIVER_DIR) + "/console_signal_driver";

// Cursor shown, autowrap on, no scrolling region left behind.
constexpr const char* given_back = "1 1 0 24\n";
constexpr const char* terminal_flags = "#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}";

// Runs the console script on the grid as it stands, then in a pane after the
// shell commands given, and compares the screens and cursors.
void expect_pane_to_show_the_grid(const std::string& before) {
  ASSERT_TRUE(tmux_is_installed()) << "the tests need tmux (scripts/ensure-tools.sh --tests installs it)";
  run_console_script();
  restore_console();
  std::vector<std::string> expected;
  for (int row = 1; row <= 25; ++row) expected.push_back(grid_row_glyphs(row));
  const std::string cursor =
      std::to_string(std::min(grid().shown_column, 80) - 1) + " " + std::to_string(grid().shown_row - 1) + "\n";

  tmux_pane pane(before + driver);
  ASSERT_EQ(pane.finish(), 0) << pane.file("stderr");
  EXPECT_EQ(pane.rows(), expected) << pane.file("stderr");
  EXPECT_EQ(pane.show("#{cursor_x} #{cursor_y}"), cursor);
  EXPECT_EQ(pane.show(terminal_flags), given_back);
}

TEST(RealTerminal, ARunFromTheTopRowShowsWhatTheGridShows) {
  start_console_on(output_mode::screen, grid_display(80, 25, 1, 1));
  expect_pane_to_show_the_grid("");
}

TEST(RealTerminal, ARunFromTheLastRowOfAFullScreenShowsWhatTheGridShows) {
  start_console_on(output_mode::screen, grid_display(80, 25, 25, 11));
  for (int row = 1; row <= 24; ++row) fill_grid_row(row, "old " + std::to_string(row));
  fill_grid_row(25, "bottom row");
  expect_pane_to_show_the_grid("i=1; while [ $i -le 24 ]; do echo \"old $i\"; i=$((i+1)); done; printf 'bottom row'\n");
}

TEST(RealTerminal, ASignalGivesTheTerminalBackAndEndsTheRunByThatSignal) {
  ASSERT_TRUE(tmux_is_installed()) << "the tests need tmux (scripts/ensure-tools.sh --tests installs it)";
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Once with standard input elsewhere, so that the cursor's position is
    // asked of /dev/tty; without an answer the text would be on row 24.
    const std::string input = signal_number == SIGHUP ? " </dev/null" : "";
    tmux_pane pane(signal_driver + " " + std::to_string(signal_number) + input);
    EXPECT_EQ(pane.finish(), 128 + signal_number) << pane.file("stderr");
    EXPECT_EQ(pane.show(terminal_flags), given_back) << signal_number;
    EXPECT_EQ(pane.show("#{cursor_x} #{cursor_y}"), "4 1\n") << signal_number;
    const std::vector<std::string> rows = pane.rows();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), 2)),
              (std::vector<std::string>{"about to be stopped", "here"}));
  }
}

}  // namespace
