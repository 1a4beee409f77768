// What a person sees: vosket run on a real terminal (a tmux pane of 80 by 25
// on a server of this test's own) and the pane read back after the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vosket_run.h"

namespace {

// The tmux server of one test, killed with it.
struct tmux_server {
  std::string socket = "vosket-flow-" + std::to_string(::getpid()) + "-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());

  ~tmux_server() { (void)std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str()); }

  std::string command(const std::string& arguments) const {
    return "tmux -L " + socket + " -f /dev/null " + arguments;
  }

  std::string ask(const std::string& arguments) const {
    std::string answer;
    if (FILE* pipe = popen(command(arguments).c_str(), "r")) {
      char buffer[512];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) answer.append(buffer, got);
      pclose(pipe);
    }
    return answer;
  }

  // The pane stays when the tool ends, and shows no note of its end.
  bool start(const std::string& directory, const std::string& program) const {
    std::string options = "start-server \\; set-option -g remain-on-exit on \\; "
                          "set-option -g remain-on-exit-format '' \\; ";
    return std::system(command(options + "new-session -d -x 80 -y 25 -c '" + directory + "' '" +
                               program + "'").c_str()) == 0;
  }

  // The pane can read as dead a moment before tmux has the exit status.
  bool wait_until_dead() const {
    for (int tries = 0; tries < 200; ++tries) {
      if (ask("display -p '#{pane_dead}#{pane_dead_status}#{pane_dead_signal}'").size() > 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

std::vector<std::string> rows_of(const std::string& capture) {
  std::vector<std::string> rows;
  std::istringstream in(capture);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// The blanks clear draw_sprite, so its row reads three spaces and clear, and
// the cursor stands right after clear: nothing ends the progress line.
TEST(Screen, WorkedExampleLeavesTheLastNameOnItsRow) {
  scratch_directory directory;
  write_worked_example(directory);
  tmux_server tmux;
  ASSERT_TRUE(tmux.start(directory.path, TOOL_PATH));
  ASSERT_TRUE(tmux.wait_until_dead());

  std::vector<std::string> rows = rows_of(tmux.ask("capture-pane -p"));
  ASSERT_EQ(rows.size(), 25u);
  const std::vector<std::string> shown{"Vosket 1.0", "The export list generator for the Allegro library", "",
                                       "Reading IGNORE.TXT...", "Generating ALLEGRO.EXP from ALLEGRO.DEF...",
                                       "   clear"};
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), shown);
  for (std::size_t row = 6; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
  EXPECT_EQ(tmux.ask("display -p '#{cursor_x} #{cursor_y} #{pane_dead_status}'"), "8 5 0\n");
}

}  // namespace
