// SPDX-License-Identifier: MIT
// Standard output that is not there: closed from the start, or a pipe
// whose reader has gone. A listing or a check fails (quietly, for a reader
// that has had enough); an extraction, whose product is its files, goes
// on to its end.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct output_case {
  const char* label;
  output_kind output;
  std::vector<std::string> arguments;
  int status;
  std::string errors;
};

TEST(StandardOutput, AListingFailsWithoutItAndAnExtractionFinishes) {
  const std::string closed_error = "kivunpack: cannot write standard output: Bad file descriptor\n";
  const output_case cases[] = {
      {"-l, closed", output_kind::closed, {"-l", "a.kiv"}, 1, closed_error},
      {"-t, closed", output_kind::closed, {"-t", "a.kiv"}, 1, closed_error},
      {"extraction, closed", output_kind::closed, {"-d", "out", "a.kiv"}, 0, ""},
      {"-l, broken pipe", output_kind::broken_pipe, {"-l", "a.kiv"}, 1, ""},
      {"extraction, broken pipe", output_kind::broken_pipe, {"-d", "out", "a.kiv"}, 0, ""},
  };
  std::string archive = archive_start();
  for (int i = 0; i < 1000; ++i) archive += file_record("file" + std::to_string(i), "x");
  archive += archive_end;
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    tool_options options;
    options.output = c.output;
    const tool_run run = run_tool(dir.path, c.arguments, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    if (c.arguments[0] == "-d") {
      EXPECT_EQ(tree_picture(dir / "out").size(), 1000u);
    }
  }
}

// With no handle left to enter it, a directory just made holds nothing and
// goes again; it is not counted as created.
TEST(StandardOutput, ADirectoryThatCannotBeEnteredIsRemovedAgain) {
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + directory_start("a") + directory_start("b") + directory_start("c") +
                                      file_record("f", "f") + directory_end + directory_end + directory_end +
                                      file_record("top", "t") + archive_end);
  tool_options options;
  // Standard streams, the archive, the target and "a": "b" finds none.
  options.open_files = 6;
  const tool_run run = run_tool(dir.path, {"-d", "out", "a.kiv"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "UnKIVring files...\n Creating a...\n1 files extracted, 1 directories created, total 2 entries.\n");
  EXPECT_EQ(run.errors,
            "kivunpack: \"a/b/\" cannot be entered: Too many open files; removed again; skipped with all it holds\n");
  EXPECT_EQ(tree_picture(dir / "out"), (std::map<std::string, std::string>{{"a/", ""}, {"top", "t"}}));
}

}  // namespace
