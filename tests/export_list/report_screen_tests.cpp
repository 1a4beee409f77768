// SPDX-License-Identifier: MIT
// The fatal report on a real terminal: vosket, with ADD.TXT missing, ends
// its run with the report right behind the progress line and waits for a
// key. Whatever row the run starts on, a pane of 80 by 25 must end up as
// the same console operations, each written to the terminal at once, leave
// it, with the terminal given back before the report: the report line, the
// empty line and the key prompt below the last name, as plain text lands.
// On a terminal too narrow or too low for the report, it wraps and scrolls
// whole, and the prompt comes below it.

#include "child_process.h"
#include "event_wait.h"
#include "tmux_session.h"
#include "tool_launcher.h"
#include "vosket_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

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
  // The terminal as it was before the run, the cursor behind the last name.
  void give_back(int column) {
    bytes += "\x1b[r\x1b[?7h\x1b[0m";
    move_to(row, column);
    bytes += "\x1b[?25h";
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
  terminal.give_back(9);
  terminal.bytes +=
      "\r\nFile not found in module VOSKET   at address 1A4F:0B10\r\n"
      "\r\nHit any key to return to system\r\n";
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

// The process number that the program noted, or 0 until it has.
pid_t noted_program(const scratch_directory& directory) {
  return noted_process(directory.file("program.pid"));
}

// The program sits in a read of its standard input: the key wait has
// dropped the keys typed before it and wants a fresh one.
bool reads_its_input(const scratch_directory& directory) {
  const pid_t pid = noted_program(directory);
  return pid > 0 && reads_standard_input(pid);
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
    if (!wait_until([&] { return reads_its_input(directory); }, "the key wait")) return "no key wait";
    tmux.ask("send-keys k");
  }
  if (tmux.wait_for_end() < 0) return "no end";
  return tmux.ask("capture-pane -p -e") + tmux.ask("display -p '#{cursor_x} #{cursor_y}'") +
         tmux.ask("display -p '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}'");
}

TEST(Screen, TheFatalReportShowsAsWhenEveryOperationWasWrittenAtOnce) {
  SKIP_UNLESS_POSIX_TOOL(wine_console_reason);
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

// The pane's lines, those scrolled off the top included, each line that
// the terminal wrapped joined again and without the blanks behind it.
std::vector<std::string> every_line(const tmux_session& tmux) {
  std::vector<std::string> lines;
  std::istringstream in(tmux.ask("capture-pane -p -J -S -"));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  return lines;
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& wanted, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == wanted) return i;
  }
  return lines.size();
}

const std::string missing_add_list_report = "File not found in module VOSKET   at address 1A4F:0B10";
const std::string key_prompt = "Hit any key to return to system";

// A terminal narrower than the report line, or of two rows only: the report
// wraps onto the next rows rather than being cut at the last column, and
// the key prompt comes below it.
TEST(Screen, TheFatalReportIsWholeOnASmallTerminal) {
  SKIP_UNLESS_POSIX_TOOL(wine_console_reason);
  if (!can_see_system_calls()) GTEST_SKIP() << "needs /proc/PID/syscall to see the key wait";
  for (const auto& [width, height] : {std::pair(40, 10), std::pair(80, 2), std::pair(20, 2)}) {
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    SCOPED_TRACE(size);
    scratch_directory directory;
    write_worked_example(directory);
    std::filesystem::remove(directory.file("ADD.TXT"));
    // The run waits for a line, so that the pane has its size before it starts.
    directory.write("run.sh", "read -r go\n" + shell_script(1, TOOL_PATH));
    tmux_session tmux;
    ASSERT_TRUE(tmux.start(directory.path, "sh run.sh"));
    tmux.ask("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
    ASSERT_EQ(tmux.ask("display -p '#{pane_width} #{pane_height}'"), size + "\n");
    tmux.ask("send-keys Enter");
    ASSERT_TRUE(wait_until([&] { return reads_its_input(directory); }, "the key wait")) << "no key wait";
    const std::vector<std::string> lines = every_line(tmux);
    const std::size_t report = index_of(lines, missing_add_list_report);
    EXPECT_LT(report, lines.size()) << tmux.ask("capture-pane -p -S -");
    EXPECT_LT(index_of(lines, key_prompt, report + 1), lines.size()) << tmux.ask("capture-pane -p -S -");
    tmux.ask("send-keys k");
    EXPECT_EQ(tmux.wait_for_end(), 1);
  }
}

// Ctrl-Z in the key wait, then fg: the shell has written its own lines
// below the prompt meanwhile, so the prompt is drawn again below them, and
// the wait goes on.
TEST(Screen, AfterAStopInTheKeyWaitThePromptIsDrawnAgainBelowTheShellsLines) {
  SKIP_UNLESS_POSIX_TOOL(wine_console_reason);
  if (!can_see_system_calls()) GTEST_SKIP() << "needs /proc/PID/syscall to see the key wait";
  scratch_directory directory;
  write_worked_example(directory);
  std::filesystem::remove(directory.file("ADD.TXT"));
  directory.write("shell.rc", "PS1='$ '\n");
  tmux_session tmux;
  ASSERT_TRUE(tmux.start(directory.path, "bash --noprofile --rcfile shell.rc -i"));
  ASSERT_TRUE(wait_until([&] { return !tmux.rows().empty() && tmux.rows()[0] == "$"; }, "the first prompt"));
  tmux.ask(std::string("send-keys \"clear; sh -c 'echo \\$\\$ >program.pid; exec \\\"\\$@\\\"' - ") + TOOL_PATH +
           "\" Enter");
  ASSERT_TRUE(wait_until([&] { return reads_its_input(directory); }, "the key wait")) << "no key wait";
  tmux.ask("send-keys C-z");
  // The stop as the process's state tells it; the shell's words on it are
  // in the user's language. Its prompt comes below the key prompt.
  const pid_t program = noted_program(directory);
  ASSERT_TRUE(wait_until([&] { return is_stopped(program); }, "the run to stop")) << "the run did not stop";
  std::size_t shell_prompt = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> lines = every_line(tmux);
        shell_prompt = index_of(lines, "$", index_of(lines, key_prompt) + 1);
        return shell_prompt < lines.size();
      },
      "the shell's prompt below the key prompt"))
      << tmux.ask("capture-pane -p -S -");
  tmux.ask("send-keys 'fg; " + tmux_session::end_note + "; sleep 600' Enter");
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> lines = every_line(tmux);
        return index_of(lines, key_prompt, shell_prompt + 1) < lines.size();
      },
      "the key prompt below the shell's lines"))
      << tmux.ask("capture-pane -p -S -");
  ASSERT_TRUE(wait_until([&] { return reads_its_input(directory); }, "the key wait to go on"))
      << "the wait did not go on";
  tmux.ask("send-keys k");
  EXPECT_EQ(tmux.wait_for_end(), 1);
}

}  // namespace
