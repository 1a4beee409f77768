// What a person sees: vosket run on a real terminal (a tmux pane of 80 by 25
// on a server of this test's own) and the pane read back after the run.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"
#include "vosket_run.h"

namespace {

// The pane can read as dead a moment before tmux has the exit status.
bool wait_until_dead(const tmux_session& tmux) {
  for (int tries = 0; tries < 200; ++tries) {
    if (tmux.ask("display -p '#{pane_dead}#{pane_dead_status}#{pane_dead_signal}'").size() > 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The blanks clear draw_sprite, so its row reads three spaces and clear, and
// the cursor stands right after clear: nothing ends the progress line.
TEST(Screen, WorkedExampleLeavesTheLastNameOnItsRow) {
  scratch_directory directory;
  write_worked_example(directory);
  tmux_session tmux;
  ASSERT_TRUE(tmux.start(directory.path, TOOL_PATH, pane_at_end::kept));
  ASSERT_TRUE(wait_until_dead(tmux));

  std::vector<std::string> rows = tmux.rows();
  ASSERT_EQ(rows.size(), 25u);
  const std::vector<std::string> shown{"Vosket 1.0", "The export list generator for the Allegro library", "",
                                       "Reading IGNORE.TXT...", "Generating ALLEGRO.EXP from ALLEGRO.DEF...",
                                       "   clear"};
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), shown);
  for (std::size_t row = 6; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
  EXPECT_EQ(tmux.ask("display -p '#{cursor_x} #{cursor_y} #{pane_dead_status}'"), "8 5 0\n");
}

}  // namespace
