// SPDX-License-Identifier: MIT
// What a person sees: vosket run on a real terminal (a tmux pane of 80 by 25
// on a server of this test's own) and the pane read back after the run.

#include "child_process.h"
#include "event_wait.h"
#include "tmux_session.h"
#include "tool_launcher.h"
#include "vosket_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The rows that a run from the top of the screen leaves, the last name on
// its progress line.
std::vector<std::string> rows_of_a_run(const std::string& last_name) {
  return {"Vosket 1.0",
          "The export list generator for the Allegro library",
          "",
          "Reading IGNORE.TXT...",
          "Generating ALLEGRO.EXP from ALLEGRO.DEF...",
          "   " + last_name};
}

// The blanks clear draw_sprite, so its row reads three spaces and clear, and
// the cursor stands right after clear: nothing ends the progress line.
TEST(Screen, WorkedExampleLeavesTheLastNameOnItsRow) {
  SKIP_UNLESS_POSIX_TOOL(wine_console_reason);
  scratch_directory directory;
  write_worked_example(directory);
  tmux_session tmux;
  ASSERT_TRUE(tmux.start(directory.path, TOOL_PATH));
  EXPECT_EQ(tmux.wait_for_end(), 0);

  std::vector<std::string> rows = tmux.rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), rows_of_a_run("clear"));
  for (std::size_t row = 6; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
  EXPECT_EQ(tmux.ask("display -p '#{cursor_x} #{cursor_y}'"), "8 5\n");
}

// A console that shows the sequences as text (Wine's) gets the byte stream,
// whole lines as a file gets them; the run ends as on any console.
TEST(Screen, ConsoleWithoutTheSequencesGetsTheStream) {
  SKIP_UNLESS_WINDOWS_TOOL("a console that shows the sequences as text is Wine's");
  scratch_directory directory;
  write_worked_example(directory);
  const tool_command command = command_for_tool(TOOL_PATH);
  std::string program = command.program;
  for (const std::string& argument : command.arguments) program += " '" + argument + "'";
  tmux_session tmux;
  ASSERT_TRUE(tmux.start(directory.path, program));
  EXPECT_EQ(tmux.wait_for_end(), 0);
  std::vector<std::string> rows = tmux.rows();
  ASSERT_EQ(rows.size(), 25u);
  std::vector<std::string> expected = rows_of_a_run(std::string("draw_sprite").append(22, ' ') + "   clear");
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), expected);
  EXPECT_EQ(split_lines(directory.read("ALLEGRO.EXP")).size(), 7u);
}

// What the terminal received on the worked example while every console
// operation was a write of its own (the cursor query left out: a pane that
// is shown these bytes would answer it into its input).
const std::string worked_example_terminal_bytes =
    "\x1b[?25l\x1b[?7l\x1b[1;24r\x1b[37;40m\x1b[1;1HVosket 1.0\x1b[2;1H\x1b[2;1H"
    "The export list generator for the Allegro library\x1b[3;1H\x1b[4;1H\x1b[4;1HReading IGNORE.TXT...\x1b[5;1H"
    "\x1b[5;1HGenerating ALLEGRO.EXP from ALLEGRO.DEF...\x1b[6;1H\x1b[6;1H\x1b[6;1H\x1b[6;1H\x1b[6;1H   \x1b[6;4H"
    "draw_sprite\x1b[6;1H\x1b[6;1H                      \x1b[6;1H\x1b[6;1H   \x1b[6;4Hclear"
    "\x1b[r\x1b[?7h\x1b[0m\x1b[6;9H\x1b[?25h";

constexpr const char* terminal_flags =
    "display -p '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower}'";

// What a fresh pane shows once the program has ended: every row with its
// colours, the cursor, and the terminal's modes.
std::string final_pane(const scratch_directory& directory, const std::string& program) {
  tmux_session tmux;
  if (!tmux.start(directory.path, program)) return "no pane";
  if (tmux.wait_for_end() != 0) return "no end";
  return tmux.ask("capture-pane -p -e") + tmux.ask("display -p '#{cursor_x} #{cursor_y}'") + tmux.ask(terminal_flags);
}

// The console's bytes now go out a block at a time, and a row that one
// operation after another rewrites reaches the terminal in its last state
// only; the screen, colours and cursor included, is the one that a write
// for every operation left.
TEST(Screen, WorkedExampleLeavesTheScreenThatAWriteForEveryOperationLeft) {
  SKIP_UNLESS_POSIX_TOOL(wine_console_reason);
  scratch_directory directory;
  write_worked_example(directory);
  directory.write("BEFORE.BIN", worked_example_terminal_bytes);
  EXPECT_EQ(final_pane(directory, TOOL_PATH), final_pane(directory, "cat BEFORE.BIN"));
}

template <typename Condition>
bool wait_for_rows(const tmux_session& tmux, Condition shown, const std::string& what) {
  return wait_until([&] { return shown(tmux.rows()); }, what, std::chrono::milliseconds(50));
}

bool has_row(const std::vector<std::string>& rows, const std::string& wanted) {
  return std::find(rows.begin(), rows.end(), wanted) != rows.end();
}

// Ctrl-Z in the middle of a run: the shell gets its terminal back as after
// a run (cursor shown, autowrap on, no scrolling region) and works; after
// fg the run takes the terminal again and ends as it would have, its
// progress line going on from a fresh row below the shell's lines, which
// stay as the shell wrote them.
TEST(Screen, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
  SKIP_UNLESS_POSIX_TOOL(wine_console_reason);
  scratch_directory directory;
  write_worked_example(directory);
  tmux_session tmux;
  directory.write("shell.rc", "PS1='$ '\n");
  ASSERT_TRUE(tmux.start(directory.path, "bash --noprofile --rcfile shell.rc -i"));
  ASSERT_TRUE(wait_for_rows(
      tmux, [](const std::vector<std::string>& rows) { return !rows.empty() && rows[0] == "$"; }, "the first prompt"));
  // On a machine that gives the test little time, a run may end before the
  // Ctrl-Z reaches it (it is run again on a longer list), or the pane may
  // answer vosket's question for the cursor too late, so that vosket draws
  // elsewhere than at the top (it is ended and run again): neither is what
  // this test looks at.
  int names = 200000;
  for (int run = 1;; ++run) {
    std::vector<std::string> lines{"LIBRARY X", "EXPORTS", "first"};
    for (int i = 0; i < names; ++i)
      lines.push_back("    name_" + std::to_string(100000 + i) + "_of_a_long_run @" + std::to_string(i));
    directory.write("ALLEGRO.DEF", crlf_lines(lines));
    std::filesystem::remove(directory.file("vosket.pid"));
    std::filesystem::remove(directory.file("ALLEGRO.EXP"));
    // vosket notes its process number, so that the test sees it stop. The
    // Ctrl-Z goes once it has written into ALLEGRO.EXP: it is under way.
    tmux.ask(std::string("send-keys 'clear; sh -c \"echo \\$\\$ >vosket.pid; exec ") + TOOL_PATH + "\"' Enter");
    pid_t vosket = 0;
    ASSERT_TRUE(wait_until([&] { return (vosket = noted_process(directory.file("vosket.pid"))) > 0; },
                           "vosket's process number"));
    ASSERT_TRUE(wait_until(
        [&] {
          std::error_code unknown;
          return has_gone(vosket) || std::filesystem::file_size(directory.file("ALLEGRO.EXP"), unknown) > 0;
        },
        "vosket to write into ALLEGRO.EXP", std::chrono::milliseconds(1)));
    tmux.ask("send-keys C-z");
    ASSERT_TRUE(wait_until([&] { return is_stopped(vosket) || has_gone(vosket); }, "vosket to stop"));
    if (is_stopped(vosket)) {
      // The shell's prompt comes after what vosket wrote as it stopped;
      // the shell's words on the stop are in the user's language.
      ASSERT_TRUE(wait_for_rows(
          tmux, [](const std::vector<std::string>& rows) { return has_row(rows, "$"); }, "the prompt after the stop"));
      if (tmux.rows()[0] == rows_of_a_run("")[0]) break;
      std::cerr << "run " << run << " was drawn elsewhere than at the top; ended, and run again\n";
      kill(vosket, SIGKILL);
      ASSERT_TRUE(wait_until([&] { return has_gone(vosket); }, "the run drawn elsewhere to end"));
    } else {
      names *= 4;
      std::cerr << "run " << run << " ended before the Ctrl-Z reached it; run again on " << names << " names\n";
    }
    ASSERT_LT(run, 3) << "no run could be stopped as it drew from the top: " << tmux.ask("capture-pane -p");
  }
  EXPECT_EQ(tmux.ask(terminal_flags), "1 1 0 24\n");
  tmux.ask("send-keys 'echo alive' Enter");
  EXPECT_TRUE(wait_for_rows(
      tmux, [](const std::vector<std::string>& rows) { return has_row(rows, "alive"); }, "the shell to answer"));

  // The shell sleeps behind the note, so that no prompt moves the cursor.
  tmux.ask("send-keys 'fg; " + tmux_session::end_note + "; sleep 600' Enter");
  EXPECT_EQ(tmux.wait_for_end(), 0);
  const std::vector<std::string> rows = tmux.rows();
  const std::string all_rows = tmux.ask("capture-pane -p");
  ASSERT_GE(rows.size(), 6u);
  const std::vector<std::string> shown = rows_of_a_run("name_" + std::to_string(100000 + names - 1) + "_of_a_long_run");
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5), std::vector(shown.begin(), shown.end() - 1));
  EXPECT_TRUE(rows[5].starts_with("   name_")) << all_rows;  // the name shown at the stop
  const auto fg_row =
      std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("$ fg"); });
  ASSERT_NE(fg_row, rows.end()) << all_rows;
  EXPECT_TRUE(std::find(rows.begin() + 6, fg_row, "alive") != fg_row) << all_rows;
  const auto last_row = std::find_if(rows.rbegin(), rows.rend(), [](const std::string& row) { return !row.empty(); });
  const std::ptrdiff_t last_row_index = rows.rend() - last_row - 1;
  EXPECT_GT(last_row_index, fg_row - rows.begin()) << all_rows;
  EXPECT_TRUE(std::none_of(rows.begin() + 6, rows.begin() + last_row_index, [](const std::string& row) {
    return row.starts_with("   name_");
  })) << all_rows;
  std::string cursor = std::to_string(shown[5].size()) + " " + std::to_string(last_row_index) + "\n";
  if (rows[5].starts_with(shown[5])) {
    // The stop came once the last name was shown: nothing more is drawn,
    // and the cursor stays where the shell left it, below its lines.
    cursor = "0 " + std::to_string(last_row_index + 1) + "\n";
  } else {
    EXPECT_EQ(*last_row, shown[5]) << all_rows;
  }
  EXPECT_EQ(tmux.ask("display -p '#{cursor_x} #{cursor_y}'"), cursor) << all_rows;
  EXPECT_EQ(tmux.ask(terminal_flags), "1 1 0 24\n");
  EXPECT_EQ(split_lines(directory.read("ALLEGRO.EXP")).size(), static_cast<std::size_t>(3 + names + 1 + 1));
}

}  // namespace
