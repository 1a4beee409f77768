// SPDX-License-Identifier: MIT
// -q on the real binary: extraction and -t leave standard output empty
// (no message, progress or summary) and still warn on standard error and
// end with the status they would; listings are what they list either way.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct quiet_case {
  std::string label;
  std::string records;
  std::vector<std::string> arguments;
  std::string output;
  std::string errors;
  int status;
};

TEST(Quiet, ExtractionAndTheCheckSayNothingButWarnings) {
  const std::string whole = directory_start("DOCS") + file_record("A.TXT", "a") + directory_end;
  const quiet_case rows[] = {
      {"extraction", whole, {"-q", "-d", "out"}, "", "", 0},
      {"extraction with a warning",
       whole + file_record("a:b", "x"),
       {"-q", "-d", "out"},
       "",
       "kivunpack: \"a:b\" is not a plain name; skipped\n",
       1},
      {"check", whole, {"-tq"}, "", "", 0},
      {"check of a damaged archive",
       whole + directory_end,
       {"-q", "-t"},
       "",
       "kivunpack: a.kiv is damaged at offset " + std::to_string(archive_start().size() + whole.size()) +
           ": a directory end with no directory open\n",
       1},
      {"listing", whole, {"-q", "-1"}, "DOCS/\nDOCS/A.TXT\n", "", 0},
  };
  for (const quiet_case& row : rows) {
    SCOPED_TRACE(row.label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive_start() + row.records + archive_end);
    std::vector<std::string> arguments = row.arguments;
    arguments.emplace_back("a.kiv");
    const tool_run run = run_tool(dir.path, arguments);
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(run.status, row.status);
  }
}

}  // namespace
