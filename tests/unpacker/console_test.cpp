// SPDX-License-Identifier: MIT
// kivunpack on a real terminal, a tmux pane: the names that print reach the
// screen as characters (on Windows through the console, as UTF-16), and the
// rest as escapes, never as the terminal's commands.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tmux_session.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Console, NamesReachTheScreenByTheRuleForNames) {
  temporary_directory dir;
  // "CAFé.TXT" in CP437, and a name that would clear the screen.
  write_file_bytes(dir / "a.kiv",
                   archive_start() + file_record("CAF\x82.TXT", "x") + file_record("e\x1B[2J", "") + archive_end);
  // The words are paths of the test's own, which hold no quote.
  const tool_command kivunpack = command_for_tool(TOOL_PATH);
  std::string command = "'" + kivunpack.program + "'";
  for (const std::string& word : kivunpack.arguments) command += " '" + word + "'";
  command += " -l -O CP437 a.kiv";
  const tmux_session pane(pane_charset::utf8);
  ASSERT_TRUE(pane.start(dir.path.string(), command));
  EXPECT_EQ(pane.wait_for_end(), 1) << "an entry that extraction skips";
  const std::vector<std::string> rows = pane.rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "---A          1 2001-01-01 12:00:00         CAF\xC3\xA9.TXT");
  EXPECT_EQ(rows[1], "---A          0 2001-01-01 12:00:00 skipped e\\033[2J");
  EXPECT_EQ(rows[2], "1 files, 0 directories, total 1 bytes; extraction skips 1 more entries");
}

}  // namespace
