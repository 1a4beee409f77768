// SPDX-License-Identifier: MIT
// The order rules that -t checks, each broken once: the first problem is
// reported with the offset of its record, and the run fails. A size that
// runs past the archive's end is found also where the contents are passed
// over unread, in every mode.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The offset is where the offending record starts, counted in bytes from the start of the archive;
// the problem is the text after it in the message.
struct broken_rule {
  std::string label;
  std::string archive;
  std::size_t offset;
  std::string problem;
};

TEST(Check, EachBrokenRuleIsReportedWithItsOffset) {
  const std::string start = archive_start();
  // The unpack message is the last 21 bytes of archive_start(), so cutting them off leaves the
  // rest. If the helper's message changes length, this number must change with it, or the rows
  // below are cut in the wrong place.
  const std::string note = start.substr(0, start.size() - 21);  // header and creator note
  const std::string message = start.substr(note.size());
  const std::string file = file_record("a", "a");
  // Each offset is the length of the sound part before the fault. Without the creator note, the
  // message stands right after the 4 header bytes, so the offset is 4. For the end record inside a
  // directory, the 4 bytes of directory_start("d") come first, giving start.size() + 4.
  const broken_rule rows[] = {
      {"no header", "KIX" + start.substr(3) + archive_end, 0, "not a KIV archive"},
      {"shorter than a header", "KI", 0, "not a KIV archive"},
      {"no creator note", start.substr(0, 4) + message + archive_end, 4, "no creator note"},
      {"no unpack message", note + file + archive_end, note.size(), "no unpack message"},
      {"the notes twice", start + message + archive_end, start.size(),
       "a creator note or unpack message after the start"},
      {"record type 1", start + "\x01" + archive_end, start.size(), "unknown record type 01 hex"},
      {"directory end with none open", start + file + directory_end + archive_end, start.size() + file.size(),
       "a directory end with no directory open"},
      {"end record inside a directory", start + directory_start("d") + archive_end, start.size() + 4,
       "the end record inside an open directory"},
  };
  // A damaged archive prints nothing on standard output; the single line on standard error carries
  // both offset and problem.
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

// Contents that no mode reads are seeked over in an archive file and read
// from standard input: either way, a size that goes past the end is damage
// at its record, whether the contents before it were passed over or it is
// the record whose contents are.
TEST(Check, ASizePastTheEndIsFoundWhereContentsArePassedOver) {
  const std::string start = archive_start();
  // Larger than what one read of the archive takes.
  const std::string large = file_record("large", std::string(3u << 20, 'l'));
  struct damaged_size {
    std::string label;
    std::string archive;
    std::size_t offset;
  };
  const damaged_size rows[] = {
      {"after contents passed over", start + large + file_record("short", "40 bytes", 0x20, noon_2001, 100),
       start.size() + large.size()},
      {"in the contents passed over", start + large.substr(0, large.size() - 5), start.size()},
  };
  // "@" stands for the archive; the patterns choose nothing.
  const std::vector<std::vector<std::string>> modes = {{"-l", "@"},
                                                       {"-1", "@"},
                                                       {"-0", "@"},
                                                       {"-t", "@"},
                                                       {"-p", "@", "none"},
                                                       {"-d", "out", "@", "-x", "*"},
                                                       {"--compare", "@", "none"}};
  for (const damaged_size& row : rows) {
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", row.archive);
    for (const std::vector<std::string>& arguments : modes) {
      for (const std::string archive : {"a.kiv", "-"}) {
        SCOPED_TRACE(row.label + ", " + arguments[0] + " " + archive);
        std::vector<std::string> given = arguments;
        std::replace(given.begin(), given.end(), std::string("@"), archive);
        tool_options options;
        options.input = dir / "a.kiv";
        const tool_run run = run_tool(dir.path, given, options);
        EXPECT_EQ(run.status, 1);
        const std::string shown = archive == "-" ? "standard input" : archive;
        EXPECT_TRUE(run.errors.ends_with("kivunpack: " + shown + " is damaged at offset " + std::to_string(row.offset) +
                                         ": a file's size goes past the archive's end\n"))
            << run.errors;
      }
    }
  }
}

// A check follows the tree as extraction does: the 256 levels it makes
// are whole, and the first level below them is named, with its offset.
TEST(Check, TheDepthBombIsCheckedToItsEndAndItsTooDeepLevelNamed) {
  struct depth_case {
    int levels;
    int status;
    std::string output;
  };
  // At 100000 levels extraction makes 256 directories. The other 99744 and the one file at the
  // bottom are skipped, 99745 entries in all. The counts after the colon are still those of the
  // whole archive.
  const depth_case cases[] = {
      {256, 0, "No errors in bomb.kiv: 1 files, 256 directories\n"},
      {100'000, 1, "bomb.kiv is whole, but extraction skips 99745 of its entries: 1 files, 100000 directories\n"},
  };
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::string archive = archive_start();
    for (int i = 0; i < c.levels; ++i) archive += directory_start("d");
    // One byte 66 hex per level closes every directory again, so the end record stands outside
    // them all and the order rules hold even in the deep case.
    archive += file_record("deep", "deep") + std::string(static_cast<std::size_t>(c.levels), '\x66') + archive_end;
    temporary_directory dir;
    write_file_bytes(dir / "bomb.kiv", archive);
    const tool_run run = run_tool(dir.path, {"-t", "bomb.kiv"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
    std::string too_deep;
    // The path named is that of level 257, the first one that extraction does not make, not the
    // deepest one.
    for (int i = 0; i < 257; ++i) too_deep += "d/";
    // The 256 levels before it have records of equal size, 4 bytes each, so the record of level
    // 257 starts 1024 bytes after the archive's start records.
    const std::size_t offset = archive_start().size() + 256 * directory_start("d").size();
    EXPECT_EQ(run.errors, c.status == 0 ? ""
                                        : "kivunpack: \"" + too_deep +
                                              "\" lies too deep to follow; extraction skips it with all it holds "
                                              "(record at offset " +
                                              std::to_string(offset) + ")\n");
  }
}

}  // namespace
