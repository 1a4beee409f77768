// SPDX-License-Identifier: MIT
// Line files read and written in this process, on real files.

#include "line_files.h"

#include "test_support.h"
#include "vosket_host_double.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace vosket;

// Line files are opened, read, written and closed here by direct calls, and the results are
// compared with the bytes on disk or with the host calls counted. Open files are known by number
// beyond the end of a test, so each test closes the numbers it opened before another uses them
// again. Only the run stopped by a signal goes through the driver, because the signal ends the
// whole process. No check here looks at the value of site.
constexpr call_site site = static_cast<call_site>(0x1234);

using namespace std::string_literals;

// Every line the file yields while at_end says there is one, and whether
// at_end then stays true.
std::vector<std::string> read_all_lines(int number) {
  // at_end is asked before each read_line because reading past the last line is a fatal error,
  // which would end the test program itself.
  std::vector<std::string> lines;
  while (!at_end(number, site)) lines.push_back(read_line(number, site));
  return lines;
}

// Needs number 1 to be free and frees it again, so that a table of cases can call this in a loop.
std::vector<std::string> lines_of(const std::string& bytes) {
  temporary_directory dir;
  write_file_bytes(dir / "IN.TXT", bytes);
  open_line_file(1, (dir / "IN.TXT").string(), file_mode::input, site);
  std::vector<std::string> lines = read_all_lines(1);
  EXPECT_TRUE(at_end(1, site)) << "at_end stays true";
  close_line_file(1, site);
  return lines;
}

TEST(ReadLine, SplitsBytesIntoLinesByTheLineRules) {
  struct line_case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string long_first(511, 'x');
  // A CR ends a line and takes one LF directly behind it along; any other LF is data. A CR
  // directly after such a data LF is data too, so in LF CR CR LF the first CR stays and the second
  // ends the line. A NUL is dropped but still counts as a byte: it starts a last, empty line, and
  // between LF and CR it lets the CR end the line again. The s suffix makes a std::string, since
  // adding '\0' to a plain literal would be pointer arithmetic.
  const line_case cases[] = {
      {"empty file", "", {}},
      {"end-of-file mark alone", "\x1A", {}},
      {"CR LF line ends", "a\r\nb\r\n", {"a", "b"}},
      {"last line without line end", "a\r\nb", {"a", "b"}},
      {"empty line", "a\r\n\r\n", {"a", ""}},
      {"LF alone never ends a line", "a\nb\n", {"a\nb\n"}},
      {"CR alone ends a line", "a\rb\r\n", {"a", "b"}},
      {"LF, ordinary bytes, then CR", "a\nb\rc", {"a\nb", "c"}},
      {"CR CR LF", "a\r\r\n", {"a", ""}},
      {"CR after LF stays", "a\n\rb\r\n", {"a\n\rb"}},
      {"only one CR after LF stays", "a\n\r\r\n", {"a\n\r"}},
      {"NUL dropped", "ab"s + '\0' + "c\r\n", {"abc"}},
      {"NUL begins a line", "a\r\n"s + '\0', {"a", ""}},
      {"NUL stands between LF and CR", "a\n"s + '\0' + "\rb", {"a\n", "b"}},
      {"LF after the line end", "a\r\n\n", {"a", "\n"}},
      {"data ends at the mark",
       "ab\x1A"
       "cd\r\n",
       {"ab"}},
      {"CR at start of line ends it", "\r\n\rx", {"", "", "x"}},
      {"high bytes unchanged", "\x80\xFF\x1B\r\n", {"\x80\xFF\x1B"}},
      {"CR LF split by the buffer end", long_first + "\r\ny", {long_first, "y"}},
      {"mark in the second buffer",
       std::string(600, 'z') + "\x1A"
                               "q",
       {std::string(600, 'z')}},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lines_of(c.bytes), c.lines);
  }
}

TEST(ReadLine, TakesALineOf32766BytesWhole) {
  // The longest line that can be read; one byte more ends the run, so that case is left to the
  // driver tests. The "end" behind it shows that reading goes on at the right byte.
  std::string longest(32766, 'L');
  EXPECT_EQ(lines_of(longest + "\r\nend"), (std::vector<std::string>{longest, "end"}));
}

TEST(RewindLineFile, ReadsTheSameLinesAgainUpToTheMark) {
  temporary_directory dir;
  // The first reading stops at the mark, so the rewind has to undo the end of data as well as the
  // position. The "c" behind the mark must appear in neither reading.
  write_file_bytes(dir / "IN.TXT", std::string(700, 'a') +
                                       "\r\nb\r\n\x1A"
                                       "c");
  open_line_file(1, (dir / "IN.TXT").string(), file_mode::input, site);
  std::vector<std::string> first = read_all_lines(1);
  rewind_line_file(1, site);
  EXPECT_FALSE(at_end(1, site));
  EXPECT_EQ(read_all_lines(1), first);
  // Without this, two empty readings would also count as equal.
  EXPECT_EQ(first.size(), 2u);
  close_line_file(1, site);
}

// Counts the host's reads and writes, to show the blocks.
class CountedCalls : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the counts start at zero. Files prepared
  // with write_file_bytes do not add to them.
  vosket_host_double counting;
  temporary_directory dir;
};

// Input may come in larger blocks than output goes: nothing behind the end
// of the data is ever delivered, so only the count of reads shows it.
TEST_F(CountedCalls, InputIsFetchedInBlocksOf256KiBAndAtEndCostsNoRead) {
  std::string bytes;
  // Each line is 4 + 5 + 2 = 11 bytes, as 10000 to 37999 all have five digits. The 308,000 bytes
  // make one full block of 262,144 and a second of 45,856.
  for (int i = 0; i < 28000; ++i) bytes += "line" + std::to_string(10000 + i) + "\r\n";  // 308,000 bytes
  write_file_bytes(dir / "IN.TXT", bytes);
  open_line_file(1, (dir / "IN.TXT").string(), file_mode::input, site);
  EXPECT_EQ(read_all_lines(1).size(), 28000u);
  EXPECT_EQ(counting.file_reads, 3);  // two blocks, then the empty read at the end
  // This is the size asked for, not the size received: the second read brought only 45,856 bytes.
  EXPECT_EQ(counting.smallest_read, 262144u);
  EXPECT_EQ(counting.largest_read, 262144u);
  EXPECT_TRUE(at_end(1, site));
  EXPECT_EQ(counting.file_reads, 3);
  close_line_file(1, site);
}

TEST_F(CountedCalls, OutputReachesTheFileInBlocksOf512AndTheRestAtClosing) {
  // Longer than the 600 bytes written below, so any old bytes left behind would show at the end.
  write_file_bytes(dir / "OUT.TXT", std::string(2000, 'o'));
  open_line_file(2, (dir / "OUT.TXT").string(), file_mode::output, site);
  for (int i = 0; i < 60; ++i) write_line(2, "12345678", site);  // 600 bytes
  // 60 lines of 10 bytes fill one block of 512; the other 88 bytes wait for the close.
  EXPECT_EQ(counting.file_writes, 1);
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT").size(), 512u);  // emptied at the open, then the first block
  close_line_file(2, site);
  EXPECT_EQ(counting.file_writes, 2);
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "12345678\r\n";
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), expected);  // nothing of the longer old contents
}

TEST(WriteLine, KeepsEveryByteAndEndsEachLineWithCrLf) {
  temporary_directory dir;
  std::string every_byte;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  open_line_file(3, (dir / "OUT.TXT").string(), file_mode::output, site);  // a missing file is created
  write_line(3, every_byte, site);
  write_line(3, "", site);
  close_line_file(3, site);
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), every_byte + "\r\n\r\n");
}

TEST(OpenLineFile, AnOutputFileIsEmptiedAtItsOpen) {
  temporary_directory dir;
  write_file_bytes(dir / "OUT.TXT", "old contents");
  open_line_file(2, (dir / "OUT.TXT").string(), file_mode::output, site);
  // Checked while the file is still open, so the emptying cannot come from the close.
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), "");
  write_line(2, "new", site);
  close_line_file(2, site);
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), "new\r\n");

  // An open and a close with no line between them also drop the old contents.
  open_line_file(2, (dir / "OUT.TXT").string(), file_mode::output, site);
  close_line_file(2, site);
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), "");
}

// A run that a signal stops before its first block went out leaves no old
// list that looks finished, trailer and all.
TEST(OpenLineFile, ARunStoppedBeforeTheFirstBlockLeavesTheOutputEmpty) {
  temporary_directory dir;
  write_file_bytes(dir / "IN.TXT", "a\r\nb\r\n");
  write_file_bytes(dir / "OUT.TXT",
                   "an old list\r\n/* Generation finished on 12-20-2026 (MM-DD-YY) at 20:04:55 */\r\n");
  // The header line is 8 bytes and still in the buffer when the signal arrives at the read, so
  // neither it nor the old list may be in the file.
  const driver_result run =
      run_driver(dir.path, {"open", "1", "IN.TXT", "in", "open", "2", "OUT.TXT", "out", "write", "2", "header",
                            "signal_at_read", std::to_string(SIGTERM), "read", "1"});
  EXPECT_EQ(run.status, -1);  // ended by the signal
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), "");
}

TEST(CloseLineFile, NumbersAreFreeAgainAfterClosingAndUnopenedOnesAreIgnored) {
  temporary_directory dir;
  write_file_bytes(dir / "A.TXT", "a\r\n");
  write_file_bytes(dir / "B.TXT", "b\r\n");
  // Closing ignores unopened numbers and even 0 and 300, which lie outside the range that an open
  // accepts.
  close_line_file(1, site);
  close_line_file(0, site);
  close_line_file(300, site);
  open_line_file(1, (dir / "A.TXT").string(), file_mode::input, site);
  close_line_file(1, site);
  open_line_file(1, (dir / "B.TXT").string(), file_mode::input, site);
  open_line_file(255, (dir / "B.TXT").string(), file_mode::input, site);  // one file may be read twice
  EXPECT_EQ(read_line(1, site), "b");
  EXPECT_EQ(read_line(255, site), "b");
  close_all_line_files();
  // Number 1 was still in use before close_all_line_files; had it not been freed, this open would
  // be fatal.
  open_line_file(1, (dir / "A.TXT").string(), file_mode::input, site);
  EXPECT_EQ(read_line(1, site), "a");
  close_line_file(1, site);
}

}  // namespace
