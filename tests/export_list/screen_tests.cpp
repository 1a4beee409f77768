// What a person sees: vosket run on a real terminal (a tmux pane of 80 by 25
// on a server of this test's own) and the pane read back after the run.

#include "tmux_session.h"
#include "vosket_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The pane's shell notes the exit status in a file once vosket has ended:
// tmux itself is at times slow to learn it.
bool wait_for_status(const scratch_directory& directory) {
  for (int tries = 0; tries < 200; ++tries) {
    if (directory.holds("STATUS") && !directory.read("STATUS").empty()) return true;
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
  ASSERT_TRUE(tmux.start(directory.path, std::string(TOOL_PATH) + "; echo $? >STATUS", pane_at_end::kept));
  ASSERT_TRUE(wait_for_status(directory));

  std::vector<std::string> rows = tmux.rows();
  ASSERT_EQ(rows.size(), 25u);
  const std::vector<std::string> shown{"Vosket 1.0",
                                       "The export list generator for the Allegro library",
                                       "",
                                       "Reading IGNORE.TXT...",
                                       "Generating ALLEGRO.EXP from ALLEGRO.DEF...",
                                       "   clear"};
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), shown);
  for (std::size_t row = 6; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
  EXPECT_EQ(tmux.ask("display -p '#{cursor_x} #{cursor_y}'"), "8 5\n");
  EXPECT_EQ(directory.read("STATUS"), "0\n");
}

}  // namespace
