// SPDX-License-Identifier: MIT
// The order rules that -t checks, each broken once: the first problem is
// reported with the offset of its record, and the run fails.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct broken_rule {
  std::string label;
  std::string archive;
  std::size_t offset;
  std::string problem;
};

TEST(Check, EachBrokenRuleIsReportedWithItsOffset) {
  const std::string start = archive_start();
  const std::string note = start.substr(0, start.size() - 21);  // header and creator note
  const std::string message = start.substr(note.size());
  const std::string file = file_record("a", "a");
  const broken_rule rows[] = {
      {"no header", "KIX" + start.substr(3) + archive_end, 0, "not a KIV archive"},
      {"shorter than a header", "KI", 0, "not a KIV archive"},
      {"no creator note", start.substr(0, 4) + message + archive_end, 4, "no creator note"},
      {"no unpack message", note + file + archive_end, note.size(), "no unpack message"},
      {"the notes twice", start + message + archive_end, start.size(),
       "a creator note or unpack message after the start"},
      {"record type 1", start + "\x01" + archive_end, start.size(), "unknown record type 1"},
      {"directory end with none open", start + file + directory_end + archive_end, start.size() + file.size(),
       "a directory end with no directory open"},
      {"end record inside a directory", start + directory_start("d") + archive_end, start.size() + 4,
       "the end record inside an open directory"},
  };
  for (const broken_rule& row : rows) {
    SCOPED_TRACE(row.label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", row.archive);
    const tool_run run = run_tool(dir.path, {"-t", "a.kiv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "kivunpack: a.kiv is damaged at offset " + std::to_string(row.offset) + ": " + row.problem + "\n");
  }
}

TEST(Check, TheDepthBombIsWholeAndCheckedToItsEnd) {
  std::string archive = archive_start();
  for (int i = 0; i < 100'000; ++i) archive += directory_start("d");
  archive += std::string(100'000, '\x66') + archive_end;
  temporary_directory dir;
  write_file_bytes(dir / "bomb.kiv", archive);
  const tool_run run = run_tool(dir.path, {"-t", "bomb.kiv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "No errors in bomb.kiv: 0 files, 100000 directories\n");
}

}  // namespace
