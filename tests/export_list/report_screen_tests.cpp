// SPDX-License-Identifier: MIT
// The fatal report on a real terminal: vosket, with ADD.TXT missing, ends
// its run with the report right behind the progress line and waits for a
// key. Whatever row the run starts on, a pane of 80 by 25 must end up as
// the same console operations, each written to the terminal at once, leave
// it: the report line, the empty line and the key prompt where the report
// put them, and no name drawn over them.

#include "child_process.h"
#include "tmux_session.h"
#include "vosket_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The bytes that the console's operations and the report give on a
// terminal of 80 by 25 when each operation is written at once, for the
// worked example with ADD.TXT missing, from a cursor on `start_row`.
struct per_operation_terminal {
  int row = 1;
  std::string bytes = "\x1b[?25l\x1b[?7l\x1b[1;24r\x1b[37;40m";

  void move_to(int to_row, int column) {
    bytes += "\x1b[" + std::to_string(to_row) + ";" + std::to_string(column) + "H";
  }
  // The scrolling area is rows 1 to 24; the last row never scrolls.
  void scroll() {
    move_to(24, 1);
    bytes +=
        "\x1b"
        "D\x1b[2K";
  }
  void end_line() {
    if (row == 24) {
      scroll();
    } else {
      ++row;
    }
    move_to(row, 1);
  }
  void print_line(const std::string& text) {
    move_to(row, 1);
    bytes += text;
    end_line();
  }
  void print_progress(const std::string& text) {
    move_to(row, 1);
    bytes += text;
  }
  // The report writes past the console; the console's cursor follows each
  // of its line ends without scrolling.
  void report_line_end() {
    bytes += "\r\n";
    if (row < 24) ++row;
    move_to(row, 1);
  }
};

std::string per_operation_bytes(int start_row) {
  per_operation_terminal terminal;
  terminal.row = start_row;
  if (start_row == 25) {
    terminal.row = 24;
    terminal.scroll();
  }
  for (const char* line : {"Vosket 1.0", "The export list generator for the Allegro library", "",
                           "Reading IGNORE.TXT...", "Generating ALLEGRO.EXP from ALLEGRO.DEF..."})
    terminal.print_line(line);
  terminal.print_progress("   draw_sprite");
  terminal.print_progress(std::string(22, ' '));
  terminal.print_progress("   clear");
  terminal.report_line_end();
  terminal.bytes += "File not found in module VOSKET   at address 1A4F:0B10";
  terminal.report_line_end();
  terminal.report_line_end();
  terminal.bytes += "Hit any key to return to system";
  terminal.report_line_end();
  terminal.bytes += "\x1b[r\x1b[?7h\x1b[0m";
  terminal.move_to(terminal.row, 1);
  terminal.bytes += "\x1b[?25h";
  return terminal.bytes;
}

// Rows above the start row hold text of before the run, which every scroll
// moves; the cursor is left in column 1 of the start row. The program notes
// its process number, so that the test can see it wait for a key.
std::string shell_script(int start_row, const std::string& program) {
  return "export TERM=tmux-256color\n"
         "i=1; while [ $i -lt " +
         std::to_string(start_row) +
         " ]; do echo \"old $i\"; i=$((i+1)); done\n"
         "sh -c 'echo $$ >program.pid; exec \"$@\"' - " +
         program + "\n";
}

template <typename Condition>
bool wait_until(Condition holds) {
  for (int tries = 0; tries < 1200; ++tries) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// The program sits in a read of its standard input: the key wait has
// dropped the keys typed before it and wants a fresh one.
bool reads_its_input(const scratch_directory& directory) {
  std::ifstream noted(directory.file("program.pid"));
  pid_t pid = 0;
  return noted >> pid && reads_standard_input(pid);
}

// What the pane shows once its program has ended: every row with its
// colours, the cursor, and the terminal's modes. A program that waits for a
// key is given one once it waits.
std::string final_pane(const scratch_directory& directory, const std::string& script, bool give_key) {
  std::filesystem::remove(directory.file("program.pid"));
  directory.write("run.sh", script);
  tmux_session tmux;
  if (!tmux.start(directory.path, "sh run.sh")) return "no pane";
  if (give_key) {
    if (!wait_until([&] { return reads_its_input(directory); })) return "no key wait";
    tmux.ask("send-keys k");
  }
  if (tmux.wait_for_end() < 0) return "no end";
  return tmux.ask("capture-pane -p -e") + tmux.ask("display -p '#{cursor_x} #{cursor_y}'") +
         tmux.ask("display -p '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}'");
}

TEST(Screen, TheFatalReportShowsAsWhenEveryOperationWasWrittenAtOnce) {
  ASSERT_EQ(std::system("command -v tmux >/dev/null 2>&1"), 0)
      << "the tests need tmux (scripts/ensure-tools.sh --tests installs it)";
  if (!can_see_system_calls()) GTEST_SKIP() << "needs /proc/PID/syscall to see the key wait";
  for (const int start_row : {1, 12, 20, 24, 25}) {
    SCOPED_TRACE("start row " + std::to_string(start_row));
    scratch_directory directory;
    write_worked_example(directory);
    std::filesystem::remove(directory.file("ADD.TXT"));
    directory.write("BEFORE.BIN", per_operation_bytes(start_row));
    const std::string shown = final_pane(directory, shell_script(start_row, TOOL_PATH), true);
    EXPECT_EQ(shown, final_pane(directory, shell_script(start_row, "cat BEFORE.BIN"), false));
    EXPECT_NE(shown.find("File not found in module VOSKET   at address 1A4F:0B10"), std::string::npos) << shown;
  }
}

}  // namespace
