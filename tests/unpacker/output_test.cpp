// SPDX-License-Identifier: MIT
// What kivunpack prints for a small archive, byte for byte: the listing,
// the check, and an extraction's progress, with names that need escapes,
// an archive written on DOS (8.3 names, bytes from 80 hex up, the system
// bit) and a stamp that no calendar has.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

// 23:59:58 on 31 December 2107, the last moment a stamp holds.
constexpr kiv::packed_stamp last_moment{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
// Month 13.
constexpr kiv::packed_stamp no_such_month{0x6000, (21 << 9) | (13 << 5) | 1};
// 29 February 2100: divisible by 4, but a century not divisible by 400.
constexpr kiv::packed_stamp no_leap_day{0x6000, (120 << 9) | (2 << 5) | 29};

// Nesting follows the order of the records: the first directory_end closes IMG, so .hidden lands
// in DOCS, and the second closes DOCS, so the CAF file is back at the root. That makes seven files
// and two directories, of 8 + 5 + 1 + 3 + 0 + 3 + 4 = 24 bytes. The tests below spell these counts
// out, so a record added here changes their expected text too.
const std::string fixture = archive_start() + file_record("README.TXT", "read me\n", 0x21) + directory_start("DOCS") +
                            file_record("GUIDE.TXT", "guide", 0x20, last_moment) + directory_start("IMG") +
                            directory_end + file_record(".hidden", "h", 0x22) + directory_end +
                            file_record("CAF\x82.TXT", "dos", 0x34) + file_record("back\\slash\x7F", "") +
                            file_record("BAD.DAT", "bad", 0x20, no_such_month) +
                            file_record("LEAP.DAT", "leap", 0x20, no_leap_day) + archive_end;

// The name goes into the message unescaped, so this suits only names that print as they are, and
// the name must be in the fixture, since a failed find would give a meaningless offset.
std::string bad_date_warning_of(const std::string& name) {
  // A record starts one byte before its name field, hence the - 1.
  return "kivunpack: \"" + name + "\" has no valid date and time (record at offset " +
         std::to_string(fixture.find(name_field(name)) - 1) + ")\n";
}
// Must stay below fixture, which it searches while it is initialised: constants in one source file
// are set up in the order they are defined. BAD.DAT comes first, as in the archive.
const std::string bad_date_warning = bad_date_warning_of("BAD.DAT") + bad_date_warning_of("LEAP.DAT");

// Gives each test a fresh directory holding only the archive, so that "fixture.kiv" and "out" can
// be passed as relative names.
struct fixture_run {
  temporary_directory dir;
  fixture_run() { write_file_bytes(dir / "fixture.kiv", fixture); }
  tool_run run(const std::vector<std::string>& arguments) const { return run_tool(dir.path, arguments); }
};

TEST(Output, ListingShowsEveryEntryInArchiveOrderAndATotal) {
  const fixture_run here;
  const tool_run run = here.run({"-l", "fixture.kiv"});
  EXPECT_EQ(run.status, 1) << "an entry that extraction skips";
  // Stamps are printed field by field even when no calendar has them: year 21 counts from 1980, so
  // month 13 shows as 2001-13-01. Attributes 0x34 list as plain ---A. Bytes outside printable
  // ASCII become octal, 7F hex being \177, and a backslash is doubled. per_system takes the POSIX
  // text first, then the Windows one.
  EXPECT_EQ(run.output,
            "-R-A          8 2001-01-01 12:00:00         README.TXT\n"
            "D---                                        DOCS/\n"
            "---A          5 2107-12-31 23:59:58         DOCS/GUIDE.TXT\n"
            "D---                                        DOCS/IMG/\n"
            "--HA          1 2001-01-01 12:00:00         DOCS/.hidden\n"
            "---A          3 2001-01-01 12:00:00         " +
                per_system("CAF\\202.TXT", host_name("CAF\x82.TXT")) +
                "\n"
                "---A          0 2001-01-01 12:00:00 skipped back\\\\slash\\177\n"
                "---A          3 2001-13-01 12:00:00         BAD.DAT\n"
                "---A          4 2100-02-29 12:00:00         LEAP.DAT\n"
                "6 files, 2 directories, total 24 bytes; extraction skips 1 more entries\n");
  // The skipped name is marked in the listing itself, so only the two dates are warned of here.
  EXPECT_EQ(run.errors, bad_date_warning);
}

TEST(Output, CheckNamesTheArchiveAndCountsItsEntries) {
  const fixture_run here;
  const tool_run run = here.run({"-t", "fixture.kiv"});
  EXPECT_EQ(run.status, 1) << "an entry that extraction skips";
  EXPECT_EQ(run.output, "fixture.kiv is whole, but extraction skips 1 of its entries: 7 files, 2 directories\n");
  // The backslash name precedes both bad dates in the archive, so its warning comes first.
  EXPECT_EQ(run.errors,
            "kivunpack: \"back\\\\slash\\177\" is not a plain name; extraction skips it (record at offset " +
                std::to_string(fixture.find(name_field("back\\slash\x7F")) - 1) + ")\n" + bad_date_warning);
  EXPECT_EQ(fs::directory_iterator(here.dir.path)->path().filename(), "fixture.kiv") << "a check writes nothing";
}

TEST(Output, ExtractionPrintsTheMessageEachDirectoryMadeAndASummary) {
  const fixture_run here;
  const tool_run run = here.run({"-d", "out", "fixture.kiv"});
  EXPECT_EQ(run.status, 1) << "a backslash is no part of a plain name";
  // The progress lines are indented by depth, one space for DOCS and two for IMG inside it. The
  // total is 6 files plus 2 directories, without the skipped entry.
  EXPECT_EQ(run.output,
            "UnKIVring files...\n"
            " Creating DOCS...\n"
            "  Creating IMG...\n"
            "6 files extracted, 2 directories created, total 8 entries.\n");
  EXPECT_EQ(run.errors, "kivunpack: \"back\\\\slash\\177\" is not a plain name; skipped\n" + bad_date_warning);
  // A bad date costs a file only its stamp: BAD.DAT and LEAP.DAT are still extracted with their
  // contents.
  EXPECT_EQ(tree_picture(here.dir / "out"), (std::map<std::string, std::string>{{"README.TXT", "read me\n"},
                                                                                {"DOCS/", ""},
                                                                                {"DOCS/GUIDE.TXT", "guide"},
                                                                                {"DOCS/IMG/", ""},
                                                                                {"DOCS/.hidden", "h"},
                                                                                {host_name("CAF\x82.TXT"), "dos"},
                                                                                {"BAD.DAT", "bad"},
                                                                                {"LEAP.DAT", "leap"}}));
}

TEST(Output, TheMessageIsPrintedAsStoredWithItsControlBytesEscaped) {
  temporary_directory dir;
  // Escape, 1B hex or 033 octal, followed by [2J would clear a terminal if it were printed raw.
  // The archive holds no records, which is still a success with zero counts.
  write_file_bytes(dir / "a.kiv", archive_start("Hello\x1B[2J world") + archive_end);
  const tool_run run = run_tool(dir.path, {"a.kiv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "Hello\\033[2J world\n0 files extracted, 0 directories created, total 0 entries.\n");
}

}  // namespace
