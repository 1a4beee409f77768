// SPDX-License-Identifier: MIT
// Standard output that is not there: closed from the start, or a pipe
// whose reader has gone. A listing or a check fails (quietly, for a reader
// that has had enough); an extraction, whose product is its files, goes
// on to its end.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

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
// goes again; it is not counted as created. The run's handles are not all
// known (a test runner may leave some open), so the levels made are counted.
TEST(StandardOutput, ADirectoryThatCannotBeEnteredIsRemovedAgain) {
  SKIP_UNLESS_POSIX_TOOL("a limit on open handles (RLIMIT_NOFILE), which Windows programs do not have");
  constexpr int levels = 30;
  std::string archive = archive_start();
  for (int i = 0; i < levels; ++i) archive += directory_start("d");
  archive += file_record("f", "f") + std::string(levels, '\x66') + file_record("top", "t") + archive_end;
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive);
  tool_options options;
  options.open_files = 16;
  const tool_run run = run_tool(dir.path, {"-d", "out", "a.kiv"}, options);
  EXPECT_EQ(run.status, 1);
  std::map<std::string, std::string> expected = {{"top", "t"}};
  std::string output = "UnKIVring files...\n";
  std::string path;
  std::size_t made = 0;
  while (fs::is_directory(dir / "out" / (path + "d"))) {
    expected[path += "d/"] = "";
    output += std::string(++made, ' ') + "Creating d...\n";
  }
  ASSERT_GT(made, 0u);
  ASSERT_LT(made, std::size_t{levels});
  EXPECT_EQ(run.output, output + "1 files extracted, " + std::to_string(made) + " directories created, total " +
                            std::to_string(made + 1) + " entries.\n");
  EXPECT_EQ(run.errors, "kivunpack: \"" + path +
                            "d/\" cannot be entered: Too many open files; removed again; skipped with all it holds\n");
  EXPECT_EQ(tree_picture(dir / "out"), expected);
}

}  // namespace
