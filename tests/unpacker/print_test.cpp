// SPDX-License-Identifier: MIT
// -p: the chosen files' contents, byte for byte and in archive order, are
// all that standard output gets; warnings stay on standard error, nothing
// lands on disk, and a reader that goes away ends the run quietly.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs -p on one archive with different choices of members and compares both streams, the status
// and what is left in the directory; a second test takes the reader away. The contents come from a
// pattern in which a lost or moved block shows: 7 is odd, so each full run of 256 bytes holds
// every value once, and i / 256 shifts the next run by one. Byte 0 is 0, byte 1 is 7 and byte 256
// is 1.
std::string every_byte(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

struct print_case {
  std::string label;
  // Put behind "-p a.kiv"; with none, the whole archive is chosen.
  std::vector<std::string> arguments;
  std::string output;
  std::string errors;
  int status;
};

TEST(Print, OnlyTheChosenContentsReachStandardOutput) {
  const std::string large = every_byte(3'000'000);  // more than the reader's buffer holds
  // Both kinds of skipping are here, a single file and a directory with what it holds, and
  // FILE_ID.DIZ behind them shows that reading goes on. Its \r\n must come out unchanged.
  const std::string archive = archive_start("A message that -p leaves out") + file_record("README.TXT", "read me\n") +
                              directory_start("BIN") + file_record("DATA.BIN", large) + file_record("EMPTY", "") +
                              file_record("a\\b", "not plain") + directory_end + directory_start("..") +
                              file_record("UP.TXT", "up") + directory_end + file_record("FILE_ID.DIZ", "diz\r\n") +
                              archive_end;
  // Only chosen entries can spoil the status: asking for FILE_ID.DIZ gives 0 despite the bad names
  // elsewhere. The -x pattern reaches the tool as *\\* and leaves out BIN/a\b, so that row has no
  // warning either.
  const print_case rows[] = {
      {"everything",
       {},
       "read me\n" + large + "diz\r\n",
       "kivunpack: \"BIN/a\\\\b\" is not a plain name; skipped\n"
       "kivunpack: \"../\" is not a plain name; skipped with all it holds\n",
       1},
      {"one file", {"FILE_ID.DIZ"}, "diz\r\n", "", 0},
      {"a directory", {"BIN", "-x", "*\\\\*"}, large, "", 0},
      {"nothing matches", {"NONE"}, "", "kivunpack: \"NONE\" is not in the archive\n", 1},
  };
  for (const print_case& row : rows) {
    SCOPED_TRACE(row.label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    std::vector<std::string> arguments = {"-p", "a.kiv"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const tool_run run = run_tool(dir.path, arguments);
    EXPECT_EQ(run.status, row.status);
    // Compared as a bool, so that a mismatch prints two sizes and not megabytes of bytes.
    EXPECT_TRUE(run.output == row.output) << run.output.size() << " bytes, not " << row.output.size();
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "only the archive";
  }
}

// On an archive that is a regular file, by its name or as standard input,
// a size that runs past the end is damage before the file's first byte.
TEST(Print, AFileThatCannotFitPrintsNothingOfItself) {
  temporary_directory dir;
  const std::string before = archive_start() + file_record("README.TXT", "read me\n");
  write_file_bytes(dir / "a.kiv", before + file_record("BIG", "only this", 0x20, noon_2001, 1000) +
                                      file_record("NEXT", "next") + archive_end);
  const std::string damage =
      " is damaged at offset " + std::to_string(before.size()) + ": a file's size goes past the archive's end\n";
  const tool_run by_name = run_tool(dir.path, {"-p", "a.kiv"});
  EXPECT_EQ(by_name.output, "read me\n");
  EXPECT_EQ(by_name.errors, "kivunpack: a.kiv" + damage);
  EXPECT_EQ(by_name.status, 1);
  tool_options from_file;
  from_file.input = dir / "a.kiv";
  const tool_run from_input = run_tool(dir.path, {"-p", "-"}, from_file);
  EXPECT_EQ(from_input.output, "read me\n");
  EXPECT_EQ(from_input.errors, "kivunpack: standard input" + damage);
  EXPECT_EQ(from_input.status, 1);
}

// Output that could not be delivered still counts as a failure, hence status 1, but without a
// message.
TEST(Print, AReaderThatGoesAwayEndsItQuietly) {
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + file_record("BIG", std::string(4'000'000, 'b')) + archive_end);
  tool_options gone;
  gone.output = output_kind::broken_pipe;
  const tool_run run = run_tool(dir.path, {"-p", "a.kiv"}, gone);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "");
}

}  // namespace
