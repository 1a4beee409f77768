// SPDX-License-Identifier: MIT
// What extraction skips, as each of the three modes of the real binary
// tells it: -l marks it in the column before the path, -t warns with the
// offset of its record and counts it, with all that a skipped directory
// holds, and extraction warns and makes the rest. Damage is named the same
// way by all three, a record type in hex as the format's table writes it.
// On Windows the names it cannot hold are skipped the same way.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct skipped_case {
  std::string label;
  std::vector<std::string> records;  // between the archive's start and its end record
  std::string listing;               // standard output of -l
  std::string check;                 // standard output of -t
  std::string check_errors;          // standard error of -t; "@N" stands for the offset of record N
  std::string extraction_errors;     // standard error of an extraction
  std::map<std::string, std::string> extracted;
  std::string damage = "";    // the last line of standard error in every mode
  bool windows_only = false;  // names that only Windows cannot hold
};

// "@N" in `text` becomes the offset of the Nth record.
std::string with_offsets(std::string text, const std::vector<std::string>& records) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    const std::size_t index = static_cast<std::size_t>(text[at + 1] - '0');
    std::size_t offset = archive_start().size();
    for (std::size_t i = 0; i < index; ++i) offset += records[i].size();
    text.replace(at, 2, std::to_string(offset));
  }
  return text;
}

const std::string made = "---A          1 2001-01-01 12:00:00         ";
const std::string skipped = "---A          1 2001-01-01 12:00:00 skipped ";

std::vector<skipped_case> cases() {
  return {
      {"names a file cannot have, beside names that look like the mark",
       {file_record(".", "x"), file_record("..", "x"), file_record("", "x"), file_record("skipped x", "x"),
        file_record("x (skipped)", "x")},
       skipped + ".\n" + skipped + "..\n" + skipped + "\n" + made + "skipped x\n" + made + "x (skipped)\n" +
           "2 files, 0 directories, total 2 bytes; extraction skips 3 more entries\n",
       "a.kiv is whole, but extraction skips 3 of its entries: 5 files, 0 directories\n",
       "kivunpack: \".\" is not a plain name; extraction skips it (record at offset @0)\n"
       "kivunpack: \"..\" is not a plain name; extraction skips it (record at offset @1)\n"
       "kivunpack: \"\" is not a plain name; extraction skips it (record at offset @2)\n",
       "kivunpack: \".\" is not a plain name; skipped\n"
       "kivunpack: \"..\" is not a plain name; skipped\n"
       "kivunpack: \"\" is not a plain name; skipped\n",
       {{"skipped x", "x"}, {"x (skipped)", "x"}}},
      {"a skipped directory counts with all it holds",
       {directory_start("a:b"), file_record("1", "x"), directory_start("c"), file_record("2", "x"), directory_end,
        file_record("3", "x"), directory_end, file_record("ok", "x")},
       "D---                                skipped a:b/\n" + made + "ok\n" +
           "1 files, 0 directories, total 1 bytes; extraction skips 5 more entries\n",
       "a.kiv is whole, but extraction skips 5 of its entries: 4 files, 2 directories\n",
       "kivunpack: \"a:b/\" is not a plain name; extraction skips it with all it holds (record at offset @0)\n",
       "kivunpack: \"a:b/\" is not a plain name; skipped with all it holds\n",
       {{"ok", "x"}}},
      {"a name longer than a file system takes",
       {file_record(std::string(256, 'n'), "x"), file_record(std::string(255, 'n'), "x")},
       skipped + std::string(256, 'n') + "\n" + made + std::string(255, 'n') + "\n" +
           "1 files, 0 directories, total 1 bytes; extraction skips 1 more entries\n",
       "a.kiv is whole, but extraction skips 1 of its entries: 2 files, 0 directories\n",
       "kivunpack: \"" + std::string(256, 'n') +
           "\" is longer than 255 bytes, the most a file name can be; extraction skips it (record at offset @0)\n",
       "kivunpack: \"" + std::string(256, 'n') + "\" is longer than 255 bytes, the most a file name can be; skipped\n",
       {{std::string(255, 'n'), "x"}}},
      {"names that Windows cannot hold",
       {file_record("CON", "x"), file_record("aux.txt", "x"), file_record("dot.", "x"), file_record("a<b", "x"),
        directory_start("nul"), file_record("f", "x"), directory_end, file_record("CONSOLE", "x")},
       skipped + "CON\n" + skipped + "aux.txt\n" + skipped + "dot.\n" + skipped + "a<b\n" +
           "D---                                skipped nul/\n" + made + "CONSOLE\n" +
           "1 files, 0 directories, total 1 bytes; extraction skips 6 more entries\n",
       "a.kiv is whole, but extraction skips 6 of its entries: 6 files, 1 directories\n",
       "kivunpack: \"CON\" is a device's name on Windows; extraction skips it (record at offset @0)\n"
       "kivunpack: \"aux.txt\" is a device's name on Windows; extraction skips it (record at offset @1)\n"
       "kivunpack: \"dot.\" ends in a space or a dot, which Windows drops; extraction skips it (record at offset @2)\n"
       "kivunpack: \"a<b\" holds a character that Windows does not allow in a name; extraction skips it (record at "
       "offset @3)\n"
       "kivunpack: \"nul/\" is a device's name on Windows; extraction skips it with all it holds (record at offset "
       "@4)\n",
       "kivunpack: \"CON\" is a device's name on Windows; skipped\n"
       "kivunpack: \"aux.txt\" is a device's name on Windows; skipped\n"
       "kivunpack: \"dot.\" ends in a space or a dot, which Windows drops; skipped\n"
       "kivunpack: \"a<b\" holds a character that Windows does not allow in a name; skipped\n"
       "kivunpack: \"nul/\" is a device's name on Windows; skipped with all it holds\n",
       {{"CONSOLE", "x"}},
       "",
       true},
      {"a record type the format lacks, in hex as the format's table writes it",
       {file_record("ok", "x"), "\x42"},
       made + "ok\n",
       "",
       "",
       "",
       {{"ok", "x"}},
       "kivunpack: a.kiv is damaged at offset @1: unknown record type 42 hex\n"},
  };
}

TEST(SkippedEntries, ListingCheckAndExtractionTellTheSameEntriesApart) {
  for (const skipped_case& row : cases()) {
    SCOPED_TRACE(row.label);
    if (row.windows_only && !windows_tools_under_test()) continue;
    std::string archive = archive_start();
    for (const std::string& record : row.records) archive += record;
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive + archive_end);

    const tool_run listing = run_tool(dir.path, {"-l", "a.kiv"});
    EXPECT_EQ(listing.output, row.listing);
    const std::string damage = with_offsets(row.damage, row.records);
    EXPECT_EQ(listing.errors, damage);
    const tool_run check = run_tool(dir.path, {"-t", "a.kiv"});
    EXPECT_EQ(check.output, row.check);
    EXPECT_EQ(check.errors, with_offsets(row.check_errors, row.records) + damage);
    const tool_run extraction = run_tool(dir.path, {"-d", "out", "a.kiv"});
    EXPECT_EQ(extraction.errors, row.extraction_errors + damage);
    EXPECT_EQ(tree_picture(dir / "out"), row.extracted);
    for (const tool_run* run : {&listing, &check, &extraction}) EXPECT_EQ(run->status, 1);
  }
}

}  // namespace
