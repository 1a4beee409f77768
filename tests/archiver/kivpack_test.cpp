// SPDX-License-Identifier: MIT
// kivpack run as a program on real trees: what it writes into output.kiv
// and what it prints, byte for byte.
#include "kiv_reader.h"
#include "test_tree.h"
#include "tool_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;
using path_map = std::map<std::string, std::string>;

namespace kivpack {
namespace {

// A KIV record written out as bytes: 0x02, then the length 0x12 0x00, low byte first, which is 18,
// then the 18 characters of the text. The s suffix makes it a std::string that keeps the zero
// byte; as a plain literal it would end after "\x02\x12".
const std::string unpack_record = "\x02\x12\x00UnKIVring files..."s;

// Goes through timegm, which reads the fields as UTC. With mktime the result would shift with the
// time zone of the machine that runs the tests, and the stamps expected below would no longer
// hold.
std::time_t utc_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = calendar_time(year, month, day, hour, minute, second);
  return timegm(&t);
}

// Indexes the records by their bare names, without the directories they lie in, so a file below a
// directory is found by its last component. Of two records with the same name the later one wins,
// so look up only names that occur once in the tree.
std::map<std::string, kiv_record> records_by_name(const kiv_archive& archive) {
  std::map<std::string, kiv_record> records;
  for (const kiv_record& record : archive.records) records[record.name] = record;
  return records;
}

TEST(Kivpack, WorkedExampleByteForByte) {
  temporary_directory tree;
  write_file_bytes(tree / "A.TXT", "abc");
  set_mtime(tree / "A.TXT", utc_time(2001, 1, 1, 12, 0, 0));
  fs::create_directory(tree / "SUB");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  const std::string note = archive.creator_note;
  // The creator note is checked by its beginning and by being a single line. The rest of its text
  // is free, and the expected archive below therefore takes the note from the run itself.
  EXPECT_EQ(note.rfind("Made with KIVPACK version 1.0", 0), 0u) << note;
  EXPECT_EQ(note.find_first_of("\r\n"), std::string::npos);
  // The header is "KIV", two zero bytes, the note's length in two bytes with the low one first,
  // the note, and then the unpack record. The high length byte is written as zero, which holds
  // only for a note shorter than 256 bytes.
  std::string expected = "KIV\x00\x00"s + static_cast<char>(note.size()) + '\0' + note + unpack_record;
  // The host decides the order in which directory entries are listed, so the records are put
  // together in the order the tool meets them. The listing omits output.kiv, which exists by now;
  // otherwise the else branch would take it for SUB.
  for (const std::string& name : tool_listing_order(tree.path)) {
    // A file record is 0x64, the name's length 5, the name, the attribute 0x20, the time, the
    // date, the size 3 in four bytes, and the contents. Noon is 12 << 11 = 0x6000, stored as 00
    // 60; 2001-01-01 is (21 << 9) | (1 << 5) | 1 = 0x2A21, stored as 21 2A. The literal is split
    // because a hex escape would swallow a following A or abc as further digits. A directory is
    // 0x65 with its name, closed by 0x66.
    if (name == "A.TXT")
      expected +=
          "\x64\x05\x00"
          "A.TXT"
          "\x20"
          "\x00\x60"
          "\x21\x2A"
          "\x03\x00\x00\x00"
          "abc"s;
    else
      expected +=
          "\x65\x03\x00"
          "SUB"
          "\x66"s;
  }
  // One byte 0xFF ends the archive. Comparing the whole string also rules out anything written
  // after it.
  EXPECT_EQ(run.archive, expected + "\xFF");
  EXPECT_EQ(first_line(run.output).rfind("KIVPACK version 1.0", 0), 0u);
  EXPECT_EQ(run.output, console_of(run, {"Adding current directory...", " Adding SUB...",
                                         "1 files added, 1 directories added, total 2 entries."}));
}

TEST(Kivpack, ConsoleShowsDirectoriesInWalkOrderAndWarningsWhereMet) {
  temporary_directory tree;
  write_file_bytes(tree / "README.TXT", "read me");
  // The FIFO stands in for a file that fails to open. Taking away read permission would not do,
  // since root can read the file regardless.
  make_fifo(tree / "LOCKED.DAT");  // cannot be opened as a file, not even by root
  fs::create_directories(tree / "DOCS" / "IMG");
  write_file_bytes(tree / "DOCS" / "GUIDE.TXT", "guide");
  write_file_bytes(tree / "DOCS" / "IMG" / "ONE.PNG", "1");
  write_file_bytes(tree / "DOCS" / "IMG" / "TWO.PNG", "2");
  fs::create_directory(tree / "TMP");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  // What each top-level name adds to the console, so that the expected text can follow whatever
  // order the host lists. README.TXT adds nothing, as files are archived silently. Inside DOCS
  // only IMG prints a line, so the order of its entries does not matter.
  const std::map<std::string, std::vector<std::string>> lines_of = {
      {"README.TXT", {}},
      {"LOCKED.DAT", {"WARNING! Cannot open file \"LOCKED.DAT\"!"}},
      {"DOCS", {" Adding DOCS...", "  Adding IMG..."}},
      {"TMP", {" Adding TMP..."}},
  };
  std::vector<std::string> expected = {"Adding current directory..."};
  // The at() lookup throws for a name missing from the table, so an unexpected entry in the tree
  // fails the test instead of being passed over.
  for (const std::string& name : tool_listing_order(tree.path))
    expected.insert(expected.end(), lines_of.at(name).begin(), lines_of.at(name).end());
  // The files are README.TXT, GUIDE.TXT, ONE.PNG and TWO.PNG, the directories DOCS, IMG and TMP.
  // LOCKED.DAT was only warned about and counts nowhere.
  expected.push_back("4 files added, 3 directories added, total 7 entries.");
  EXPECT_EQ(run.output, console_of(run, expected));
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  // A map has no record order, so this checks paths and contents only. Directories carry a
  // trailing slash and empty contents, which sets them apart from empty files.
  EXPECT_EQ(archived_paths(archive), (path_map{{"README.TXT", "read me"},
                                               {"DOCS/", ""},
                                               {"DOCS/GUIDE.TXT", "guide"},
                                               {"DOCS/IMG/", ""},
                                               {"DOCS/IMG/ONE.PNG", "1"},
                                               {"DOCS/IMG/TWO.PNG", "2"},
                                               {"TMP/", ""}}));
}

TEST(Kivpack, NothingToArchiveGivesTheSmallestArchiveAgainAndAgain) {
  // The tree is made outside the loop on purpose: the second run must find the output.kiv that the
  // first one left.
  temporary_directory tree;
  write_file_bytes(tree / "KIVPACK.EXE", "MZ");
  std::string first_archive;
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE("run " + std::to_string(run_number));
    const run_result run = run_kivpack(tree.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              console_of(run, {"Adding current directory...", "0 files added, 0 directories added, total 0 entries."}));
    const kiv_archive archive = read_kiv(run.archive);
    EXPECT_EQ(archive.fault, "");
    EXPECT_TRUE(archive.records.empty());
    if (run_number == 1)
      first_archive = run.archive;
    else
      EXPECT_EQ(run.archive, first_archive) << "a rerun must neither grow nor hold the old archive";
  }
}

TEST(Kivpack, NamesLeftOutAndAttributes) {
  temporary_directory tree;
  fs::create_directories(tree / "sub");
  // These two names are left out in any letter case and also below the starting directory. The
  // match is on the whole name, so KIVPACK.EXE.txt stays in.
  write_file_bytes(tree / "sub" / "kivpack.exe", "left out");
  write_file_bytes(tree / "sub" / "Output.Kiv", "left out");
  write_file_bytes(tree / "sub" / "KIVPACK.EXE.txt", "kept");
  // On Windows, whose names match in any case, that directory would be
  // output.kiv itself: there it stands one level down.
  const std::string kiv_directory = windows_tools_under_test() ? "sub/OUTPUT.KIV" : "OUTPUT.KIV";
  // A directory with the archive's name is walked like any other: the rule for output.kiv applies
  // to files.
  fs::create_directories(tree / kiv_directory);
  write_file_bytes(tree / kiv_directory / "inside.txt", "kept");
  // A directory whose name begins with a dot is left out with everything in it and without a
  // console line, whereas a file such as .profile is archived and marked hidden.
  fs::create_directories(tree / ".cache" / "deep");
  write_file_bytes(tree / ".cache" / "secret", "left out");
  write_file_bytes(tree / ".profile", "hidden");
  write_file_bytes(tree / "readonly.txt", "read only");
  chmod((tree / "readonly.txt").c_str(), 0444);
  write_file_bytes(tree / ".both", "hidden, read only");
  chmod((tree / ".both").c_str(), 0400);
  write_file_bytes(tree / "plain.txt", "plain");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.output.find(".cache"), std::string::npos);
  // The six files are KIVPACK.EXE.txt, inside.txt, .profile, readonly.txt, .both and plain.txt;
  // the two directories are sub and the one named OUTPUT.KIV.
  EXPECT_EQ(last_line(run.output), "6 files added, 2 directories added, total 8 entries.");
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  EXPECT_EQ(archived_paths(archive), (path_map{{"sub/", ""},
                                               {"sub/KIVPACK.EXE.txt", "kept"},
                                               {kiv_directory + "/", ""},
                                               {kiv_directory + "/inside.txt", "kept"},
                                               {".profile", "hidden"},
                                               {"readonly.txt", "read only"},
                                               {".both", "hidden, read only"},
                                               {"plain.txt", "plain"}}));
  const auto records = records_by_name(archive);
  // The attribute byte starts from 0x20; a file without write permission adds 0x01 and a leading
  // dot adds 0x02, so .both has 0x20 | 0x01 | 0x02 = 0x23.
  EXPECT_EQ(records.at("plain.txt").attribute, 0x20);
  EXPECT_EQ(records.at("readonly.txt").attribute, 0x21);
  EXPECT_EQ(records.at(".profile").attribute, 0x22);
  EXPECT_EQ(records.at(".both").attribute, 0x23);
}

// Wine keeps a file's hidden and system bits in the extended attribute
// user.DOSATTRIB, as Windows keeps them in the file system; Linux has none
// of them.
TEST(Kivpack, AttributeByteHoldsTheFilesOwnBitsOnWindows) {
  SKIP_UNLESS_WINDOWS_TOOL("the attribute bits that Windows keeps");
  temporary_directory tree;
  write_file_bytes(tree / "system.sys", "system");
  write_file_bytes(tree / "all.sys", "all");
  chmod((tree / "all.sys").c_str(), 0444);
  write_file_bytes(tree / "plain.txt", "plain");
  for (const char* name : {"system.sys", "all.sys"}) {
    // The bits are hexadecimal text: 4 is system, and 7 is read-only, hidden and system together.
    // The archive adds 0x20 to them, giving 0x24 and 0x27 below. Wrapping the literal in
    // std::string makes the comparison one of characters, not of pointers.
    const std::string bits = name == std::string("all.sys") ? "0x7" : "0x4";
    if (setxattr((tree / name).c_str(), "user.DOSATTRIB", bits.data(), bits.size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no extended attributes: " << std::strerror(errno);
  }
  const run_result run = run_kivpack(tree.path);
  ASSERT_EQ(run.status, 0);
  const auto records = records_by_name(read_kiv(run.archive));
  EXPECT_EQ(records.at("system.sys").attribute, 0x24);
  EXPECT_EQ(records.at("all.sys").attribute, 0x27);
  EXPECT_EQ(records.at("plain.txt").attribute, 0x20);
}

TEST(Kivpack, ContentsOfEverySizeAreCopiedWhole) {
  temporary_directory tree;
  // Empty, a single byte, one byte either side of 16384, exactly that and twice that, then larger
  // sizes that are no multiple of it: the places where a copy in blocks would lose or repeat a
  // piece.
  const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 32768, 100000, 300000};
  path_map expected;
  for (std::size_t size : sizes) {
    const std::string name = std::string("f").append(std::to_string(size));
    // The remainder differs for every size in the list, for instance 88 for 16384 and 89 for
    // 16385, so each file is made from its own second argument.
    expected[name] = pattern(size, static_cast<int>(size % 97));
    write_file_bytes(tree / name, expected[name]);
  }
  const run_result run = run_kivpack(tree.path);
  ASSERT_EQ(run.status, 0);
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  EXPECT_EQ(archived_paths(archive), expected);
  EXPECT_EQ(run.output.find("WARNING"), std::string::npos);
}

TEST(Kivpack, OwnFilesAreLeftOutWhateverTheirNames) {
  temporary_directory tree;
  write_file_bytes(tree / "output.kiv", "an older archive");
  // The archive a run replaces stays out under its other names too, so
  // that no run nests the one before it.
  fs::create_hard_link(tree / "output.kiv", tree / "archive-link.bin");
  fs::create_symlink("output.kiv", tree / "old.kiv");
  // The program runs from inside the tree under a name that no rule knows, so it can be left out
  // only by being recognised as the running file itself.
  fs::copy_file(TOOL_PATH, tree / "packer");
  fs::permissions(tree / "packer", fs::perms::owner_all);
  write_file_bytes(tree / "note.txt", "kept");

  run_options options;
  options.program = tree / "packer";
  const run_result run = run_kivpack(tree.path, options);

  ASSERT_EQ(run.status, 0);
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  // Only the note remains: output.kiv, its hard link, its symbolic link and the program's copy all
  // stay out.
  EXPECT_EQ(archived_paths(archive), (path_map{{"note.txt", "kept"}}));
}

TEST(Kivpack, FileSystemsOfTheKernelAreNotEntered) {
  SKIP_UNLESS_POSIX_TOOL("/proc and /sys");
  // /proc lists the run's own handles, under new numbers on every visit,
  // and /sys leads round without end: a walk into either would not end.
  for (const char* kernel : {"/proc", "/proc/self/fd", "/sys"}) {
    SCOPED_TRACE(kernel);
    // A host without this directory has nothing to test, so the loop goes on to the next one.
    if (!fs::is_directory(kernel)) continue;
    temporary_directory tree;
    write_file_bytes(tree / "a.txt", "a");
    fs::create_directory_symlink(kernel, tree / "kernel");

    const run_result run = run_kivpack(tree.path);

    EXPECT_EQ(run.status, 0);
    // The linked directory is announced, counted and recorded, and only its contents are missing.
    // Since a.txt prints nothing, this text holds whichever of the two entries is listed first.
    EXPECT_EQ(run.output, console_of(run, {"Adding current directory...", " Adding kernel...",
                                           "WARNING! Cannot enter directory \"kernel\"!",
                                           "1 files added, 1 directories added, total 2 entries."}));
    EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"a.txt", "a"}, {"kernel/", ""}}));
  }
}

TEST(Kivpack, SpecialFilesAreWarnedAboutAndNeverWaitedOn) {
  SKIP_UNLESS_POSIX_TOOL("FIFOs, sockets, device files and dangling links, which Wine does not list");
  temporary_directory tree;
  // Opening a FIFO for reading normally blocks until a writer comes. None ever does here, so a
  // plain open would hang the run.
  make_fifo(tree / "pipe");
  make_socket(tree / "socket");
  fs::create_symlink(tree / "nowhere", tree / "dangling");
  // The link is followed to what it names, so this entry counts as a character device and not as a
  // regular file.
  fs::create_symlink("/dev/null", tree / "device");
  write_file_bytes(tree / "ok.txt", "ok");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  std::vector<std::string> expected = {"Adding current directory..."};
  for (const std::string& name : tool_listing_order(tree.path)) {
    // Each of the four special entries gives one warning, in listing order, and none of them is
    // counted or recorded.
    if (name != "ok.txt") expected.push_back("WARNING! Cannot open file \"" + name + "\"!");
  }
  expected.push_back("1 files added, 0 directories added, total 1 entries.");
  EXPECT_EQ(run.output, console_of(run, expected));
  EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"ok.txt", "ok"}}));
}

TEST(Kivpack, LinkedDirectoriesAreFollowedAndLoopsAreNotEntered) {
  temporary_directory tree;
  temporary_directory elsewhere;
  write_file_bytes(elsewhere / "far.txt", "far");
  fs::create_directory_symlink(elsewhere.path, tree / "link");
  fs::create_directory(tree / "sub");
  // The target is relative to the link's own directory, so back leads from sub to the starting
  // directory, while self leads there from the top. Followed without a check, either would repeat
  // the tree inside itself.
  fs::create_directory_symlink("..", tree / "sub" / "back");
  fs::create_directory_symlink(".", tree / "self");
  write_file_bytes(tree / "near.txt", "near");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  // The warning must come directly after the announcement of its directory. The lines are searched
  // for because the order of the entries around them depends on the host. The indent grows by one
  // space per level, hence two before back.
  EXPECT_NE(run.output.find(" Adding self...\r\nWARNING! Cannot enter directory \"self\"!\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("  Adding back...\r\nWARNING! Cannot enter directory \"back\"!\r\n"), std::string::npos);
  // The files are far.txt and near.txt; the directories are link, sub, back and self, as a loop
  // that is not entered still counts once.
  EXPECT_EQ(last_line(run.output), "2 files added, 4 directories added, total 6 entries.");
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  // After the linked directory the walk goes on where the link was, not
  // in the parent of its target.
  EXPECT_EQ(archived_paths(archive), (path_map{{"link/", ""},
                                               {"link/far.txt", "far"},
                                               {"sub/", ""},
                                               {"sub/back/", ""},
                                               {"self/", ""},
                                               {"near.txt", "near"}}));
}

TEST(Kivpack, DeepTreeNeedsNoMoreOpenFilesThanTheHostAllows) {
  temporary_directory tree;
  fs::path deep = tree.path;
  // Gives 60 directories, each inside the one before. A walk that kept a handle open for every
  // level would run out at the limit of 24 set below.
  for (int level = 0; level < 60; ++level) deep /= "d";
  fs::create_directories(deep);
  write_file_bytes(deep / "bottom.txt", "bottom");

  run_options options;
  options.open_files_limit = 24;  // below the depth; the hard limit stays where it was
  const run_result run = run_kivpack(tree.path, options);

  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;
  EXPECT_EQ(last_line(run.output), "1 files added, 60 directories added, total 61 entries.");
}

TEST(Kivpack, FileLargerThanItsListedSizeIsCutAtTheSize) {
  temporary_directory tree;
  fs::create_symlink("/proc/self/status", tree / "status");  // listed with size 0, yet it has contents
  write_file_bytes(tree / "after.txt", "after");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  // The line break at the front of the searched text makes sure that the warning starts a line of
  // its own.
  EXPECT_NE(run.output.find("\r\nWARNING! File \"status\" changed while it was read!\r\n"), std::string::npos);
  EXPECT_EQ(last_line(run.output), "2 files added, 0 directories added, total 2 entries.");
  const kiv_archive archive = read_kiv(run.archive);
  ASSERT_EQ(archive.fault, "");
  // The status entry keeps its listed size 0 although reading it yields bytes. Had those been
  // written too, the size in its record would be wrong and whatever follows could no longer be
  // parsed.
  EXPECT_EQ(archived_paths(archive), (path_map{{"status", ""}, {"after.txt", "after"}}));
}

TEST(Kivpack, FileOfFourGibibytesIsLeftOut) {
  temporary_directory tree;
  write_file_bytes(tree / "huge.bin", "");
  // 1ull << 32 is 4294967296, one more than the largest value 0xFFFFFFFF that the four-byte size
  // field can hold, so this is the smallest size that must be refused.
  fs::resize_file(tree / "huge.bin", 1ull << 32);  // sparse: takes no room on the disk
  write_file_bytes(tree / "small.txt", "small");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\r\nWARNING! File \"huge.bin\" is too large for the archive!\r\n"), std::string::npos);
  // The refused file has no record and is not counted, but the run still ends with status 0 and
  // archives the rest.
  EXPECT_EQ(last_line(run.output), "1 files added, 0 directories added, total 1 entries.");
  EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"small.txt", "small"}}));
}

TEST(Kivpack, ClosedConsoleDoesNotStopTheArchiving) {
  // On POSIX the two cases fail differently: writing to a pipe without a reader raises SIGPIPE or
  // gives EPIPE, while a closed descriptor gives EBADF. A closed descriptor 1 may also be handed
  // to the next file opened, so that console text could land in it; the check of the archive would
  // show that.
  const std::pair<const char*, output_to> cases[] = {
      {"nobody reads the output", output_to::closed_pipe},
      {"no standard output at all", output_to::closed_stream},
  };
  for (const auto& [label, output] : cases) {
    SCOPED_TRACE(label);
    temporary_directory tree;
    fs::create_directory(tree / "sub");
    write_file_bytes(tree / "sub" / "a.txt", "a");
    run_options options;
    options.output = output;
    const run_result run = run_kivpack(tree.path, options);
    EXPECT_EQ(run.status, 0);
    const kiv_archive archive = read_kiv(run.archive);
    EXPECT_EQ(archive.fault, "");
    EXPECT_EQ(archived_paths(archive), (path_map{{"sub/", ""}, {"sub/a.txt", "a"}}));
  }
}

TEST(Kivpack, TimeStampsAreLocalTimeWithinTheStorableYears) {
  struct time_case {
    const char* label;
    std::time_t mtime;
    // In the POSIX form, whose sign counts hours west of Greenwich: XYZ-3 is three hours ahead of
    // UTC and XYZ+5 five hours behind.
    const char* time_zone;
    // Hours in the top five bits, minutes in the next six, and seconds halved in the low five.
    std::uint16_t time;
    // Years since 1980 in the top seven bits, then four bits of month and five of day.
    std::uint16_t date;
  };
  // An odd second is rounded down, so 12:00:01 gives the value of noon. At XYZ+5, 02:00 on 1
  // January 2001 becomes 21:00 on 31 December 2000, hence year 20. Times outside the range are
  // moved to its ends: 1970 becomes 1980-01-01 00:00:00 (0x0000, 0x0021), and 2200 becomes
  // 2107-12-31 23:59:58 (0xBF7D, 0xFF9F).
  const time_case cases[] = {
      {"noon", utc_time(2001, 1, 1, 12, 0, 0), "UTC", 0x6000, 0x2A21},
      {"odd second", utc_time(2001, 1, 1, 12, 0, 1), "UTC", 0x6000, 0x2A21},
      {"local time three hours east", utc_time(2001, 1, 1, 12, 0, 0), "XYZ-3", 0x7800, 0x2A21},
      {"local date a day behind", utc_time(2001, 1, 1, 2, 0, 0), "XYZ+5", (21 << 11), (20 << 9) | (12 << 5) | 31},
      {"before 1980", utc_time(1970, 6, 1, 8, 0, 0), "UTC", 0x0000, 0x0021},
      {"two seconds into 1980", utc_time(1980, 1, 1, 0, 0, 2), "UTC", 0x0001, 0x0021},
      {"four seconds before the end of 2107", utc_time(2107, 12, 31, 23, 59, 56), "UTC", 0xBF7C, 0xFF9F},
      {"last second of 2107", utc_time(2107, 12, 31, 23, 59, 59), "UTC", 0xBF7D, 0xFF9F},
      {"after 2107", utc_time(2200, 3, 1, 0, 0, 0), "UTC", 0xBF7D, 0xFF9F},
  };
  for (const time_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "file", "x");
    set_mtime(tree / "file", c.mtime);
    run_options options;
    options.time_zone = c.time_zone;
    const run_result run = run_kivpack(tree.path, options);
    EXPECT_EQ(run.status, 0);
    const kiv_archive archive = read_kiv(run.archive);
    EXPECT_EQ(archive.records.size(), 1u);
    // Without exactly one record the index below could reach outside the vector. The loop goes on,
    // so that the other cases are still checked.
    if (archive.records.size() != 1) continue;
    EXPECT_EQ(archive.records[0].time, c.time);
    EXPECT_EQ(archive.records[0].date, c.date);
  }
}

TEST(Kivpack, LfnBeginningWithNListsAnnouncesAndArchivesUnderShortNames) {
  struct lfn_case {
    const char* label;
    const char* lfn;  // null: not set
    bool short_names;
  };
  // The values n and No show that the first letter decides, in either case; unset and y both leave
  // long names on.
  const lfn_case cases[] = {
      {"LFN=n", "n", true},
      {"LFN=No", "No", true},
      {"LFN unset", nullptr, false},
      {"LFN=y", "y", false},
  };
  // Every name of the tree: its alias, and what the console says of it
  // under short and under long names.
  const std::map<std::string, std::string> alias_of = {
      {"Long Directory Name", "LONGDI~1"},
      {"MiXeD.Txt", "MIXED.TXT"},
      {"a:b.txt", "A_B~1.TXT"},
      {"named pipe", "NAMEDP~1"},
      {".cache", ""},
      {"readme.txt", "README.TXT"},
      {"another long file.text", "ANOTHE~1.TEX"},
      {".hidden-file", "HIDDEN~1"},
      {"kivpack.exe", "KIVPACK.EXE"},
  };
  for (const lfn_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    const fs::path inner = tree / "Long Directory Name";
    fs::create_directories(inner);
    write_file_bytes(inner / "readme.txt", "r");
    write_file_bytes(inner / "another long file.text", "a");
    write_file_bytes(inner / ".hidden-file", "h");
    write_file_bytes(inner / "kivpack.exe", "left out as KIVPACK.EXE");
    write_file_bytes(tree / "MiXeD.Txt", "m");
    // A colon cannot be stored in a long name, but its alias A_B~1.TXT has none. The file is
    // therefore archived under short names and warned about under long ones.
    write_file_bytes(tree / "a:b.txt", "c");
    fs::create_directories(tree / ".cache");
    write_file_bytes(tree / ".cache" / "secret", "left out");
    make_fifo(tree / "named pipe");
    write_file_bytes(tree / "output.kiv", "an older archive");
    if (c.lfn != nullptr)
      setenv("LFN", c.lfn, 1);
    else
      unsetenv("LFN");

    const run_result run = run_kivpack(tree.path);
    // Cleared straight after the run, so that the setting does not reach later runs started from
    // this process.
    unsetenv("LFN");

    EXPECT_EQ(run.status, 0);
    // Gives the name that the console and the archive should show in this case. The listing itself
    // still returns the host's long names, so the comparisons below use those and translate only
    // for the output.
    const auto name = [&](const std::string& long_name) { return c.short_names ? alias_of.at(long_name) : long_name; };
    std::vector<std::string> expected = {"Adding current directory..."};
    for (const std::string& listed : tool_listing_order(tree.path)) {
      if (listed == "Long Directory Name") expected.push_back(" Adding " + name(listed) + "...");
      if (listed == "named pipe") expected.push_back("WARNING! Cannot open file \"" + name(listed) + "\"!");
      if (listed == "a:b.txt" && !c.short_names)
        expected.push_back("WARNING! Name \"a:b.txt\" cannot be stored in the archive!");
    }
    // Common to both are readme.txt, the .text file, .hidden-file and MiXeD.Txt; a:b.txt makes the
    // fifth under short names. With the one directory the totals are 6 and 5.
    const int files = c.short_names ? 5 : 4;
    expected.push_back(std::to_string(files) + " files added, 1 directories added, total " + std::to_string(files + 1) +
                       " entries.");
    EXPECT_EQ(run.output, console_of(run, expected));
    const kiv_archive archive = read_kiv(run.archive);
    EXPECT_EQ(archive.fault, "");
    const std::string dir = name("Long Directory Name") + "/";
    path_map paths = {{name("MiXeD.Txt"), "m"},
                      {dir, ""},
                      {dir + name("readme.txt"), "r"},
                      {dir + name("another long file.text"), "a"},
                      {dir + name(".hidden-file"), "h"}};
    if (c.short_names) paths[name("a:b.txt")] = "c";
    EXPECT_EQ(archived_paths(archive), paths);
    // The hidden bit follows the name on the host.
    const auto records = records_by_name(archive);
    // The alias HIDDEN~1 has lost the leading dot, yet the byte must still be 0x20 | 0x02. The
    // lookup uses the bare name, without the directory. Testing against end() first keeps a
    // missing record from being dereferenced.
    const auto hidden = records.find(name(".hidden-file"));
    EXPECT_TRUE(hidden != records.end() && hidden->second.attribute == 0x22);
  }
}

}  // namespace
}  // namespace kivpack
