// SPDX-License-Identifier: MIT
// Every failure of a line file or a text ends the driver with its report;
// each case is a real situation where this host can make one.

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using setup = std::function<void(const temporary_directory&)>;

// Each test here is a table of driver scripts that must fail, and expect_report runs every entry
// the same way. The entry's setup fills a fresh temporary directory, the driver runs the script
// there, and its output, its exit status and, where a file is named, that file's contents are
// compared. Positions count script steps from 1, a step being a command with its arguments: in
// handle_limit 3, open 1 IN.TXT in, the open is step 2.
struct failure_case {
  const char* label;
  setup prepare;
  std::vector<std::string> script;
  std::string message;
  unsigned position;          // of the failing step in the script
  std::string file = "";      // a file to look at afterwards
  std::string contents = "";  // what it must then hold
};

void nothing(const temporary_directory&) {}

setup file_holding(std::string name, std::string bytes) {
  // Captured by copy, because the returned function runs later, when the parameters of
  // file_holding are gone.
  return [=](const temporary_directory& dir) { write_file_bytes(dir / name, bytes); };
}

void read_only_file(const temporary_directory& dir) {
  write_file_bytes(dir / "RO.TXT", "keep");
  // A failed ASSERT returns from this function only, so expect_report would still go on to run the
  // driver.
  ASSERT_EQ(chmod((dir / "RO.TXT").c_str(), 0444), 0);
}

void sub_directory(const temporary_directory& dir) {
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
}
// Nothing opens the other end. An open that waited for a partner would hang the test, since
// run_driver has no time limit.
void fifo(const temporary_directory& dir) {
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
}

std::string code(int error) {
  return std::to_string(error);
}

void expect_report(const failure_case& c) {
  SCOPED_TRACE(c.label);
  temporary_directory dir;
  c.prepare(dir);
  driver_result run = run_driver(dir.path, c.script);
  // The whole output must equal the report, so anything else the driver prints fails the case too.
  EXPECT_EQ(run.output, report_line(c.message, c.position)) << c.label;
  // A driver ended by a signal gives -1 here, so a crash cannot pass for a reported failure.
  EXPECT_EQ(run.status, 1) << c.label;
  if (!c.file.empty()) {
    EXPECT_EQ(read_file_bytes(dir / c.file), c.contents) << c.label;
  }
}

TEST(FileErrors, OpeningReportsWhatTheSystemRefused) {
  // Linux file systems commonly allow 255 bytes in one name, so 300 is too long.
  const std::string long_name(300, 'N');
  // A file standing where a directory is needed, as in IN.TXT/X, counts as a missing path, not a
  // missing file. Running out of handles is reported differently by direction: "File not found"
  // for input, "Too many files" for output.
  const failure_case cases[] = {
      {"missing input file", nothing, {"open", "1", "MISSING.TXT", "in"}, "File not found", 1},
      {"missing directory, input", nothing, {"open", "1", "NODIR/IN.TXT", "in"}, "Path not found", 1},
      {"missing directory, output", nothing, {"open", "2", "NODIR/OUT.TXT", "out"}, "Path not found", 1},
      {"file on the path", file_holding("IN.TXT", "a"), {"open", "1", "IN.TXT/X", "in"}, "Path not found", 1},
      {"directory, input", sub_directory, {"open", "1", "SUB", "in"}, "Path/File access error", 1},
      {"directory, output", sub_directory, {"open", "2", "SUB", "out"}, "Path/File access error", 1},
      {"read-only file, output",
       read_only_file,
       {"open", "2", "RO.TXT", "out"},
       "Path/File access error",
       1,
       "RO.TXT",
       "keep"},
      {"FIFO, input", fifo, {"open", "1", "PIPE", "in"}, "Path/File access error", 1},
      {"FIFO without reader, output", fifo, {"open", "2", "PIPE", "out"}, "Path/File access error", 1},
      {"device, input", nothing, {"open", "1", "/dev/null", "in"}, "Path/File access error", 1},
      {"device, output", nothing, {"open", "2", "/dev/null", "out"}, "Path/File access error", 1},
      {"name too long", nothing, {"open", "1", long_name, "in"}, "Bad file name", 1},
      {"no handle left, input",
       file_holding("IN.TXT", "a"),
       {"handle_limit", "3", "open", "1", "IN.TXT", "in"},
       "File not found",
       2},
      {"no handle left, output", nothing, {"handle_limit", "3", "open", "2", "OUT.TXT", "out"}, "Too many files", 2},
      {"no memory for the state",
       file_holding("IN.TXT", "a"),
       {"no_memory", "open", "1", "IN.TXT", "in"},
       "Out of memory",
       2},
  };
  for (const failure_case& c : cases) expect_report(c);
}

TEST(FileErrors, NamesAndNumbersAreCheckedBeforeOpening) {
  // The cases for the numbers 0 and 256 use a file that exists, so only the number can be at
  // fault. The literal with the control byte is split because \x01B would be read as one longer
  // hex escape. In the last case, "kept" and its CR LF are 6 bytes, too few to fill a 512-byte
  // block, so finding them in OUT.TXT shows that the fatal end still writes out what an open
  // output file had gathered.
  const failure_case cases[] = {
      {"empty name", nothing, {"open", "1", "", "in"}, "Bad file name or number", 1},
      {"wildcard", nothing, {"open", "1", "A*.TXT", "in"}, "Bad file name", 1},
      {"question mark", nothing, {"open", "1", "A?.TXT", "out"}, "Bad file name", 1},
      {"plus", nothing, {"open", "1", "A+B.TXT", "out"}, "Bad file name", 1},
      {"quote", nothing, {"open", "1", "A\"B", "out"}, "Bad file name", 1},
      {"control byte",
       nothing,
       {"open", "1",
        "A\x01"
        "B",
        "out"},
       "Bad file name",
       1},
      {"colon not after a drive letter", nothing, {"open", "1", "AB:C", "out"}, "Bad file name", 1},
      {"drive letter", nothing, {"open", "1", "C:IN.TXT", "in"}, "Device unavailable", 1},
      {"number 0", file_holding("IN.TXT", "a"), {"open", "0", "IN.TXT", "in"}, "Bad file name or number", 1},
      {"number 256", file_holding("IN.TXT", "a"), {"open", "256", "IN.TXT", "in"}, "Bad file name or number", 1},
      {"number in use",
       file_holding("IN.TXT", "a"),
       {"open", "1", "IN.TXT", "in", "open", "1", "IN.TXT", "in"},
       "File already open",
       2},
      {"output under an open name, other case",
       nothing,
       {"open", "1", "OUT.TXT", "out", "write", "1", "kept", "open", "2", "out.txt", "out"},
       "File already open",
       3,
       "OUT.TXT",
       "kept\r\n"},
  };
  for (const failure_case& c : cases) expect_report(c);
}

TEST(FileErrors, OperationsCheckNumberAndMode) {
  const setup input = file_holding("IN.TXT", "a\r\n");
  const std::vector<std::string> open_in = {"open", "1", "IN.TXT", "in"};
  const std::vector<std::string> open_out = {"open", "2", "OUT.TXT", "out"};
  // Takes the first list by value and returns the extended copy, so open_in and open_out can begin
  // many scripts.
  auto then = [](std::vector<std::string> first, std::vector<std::string> more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  // Reading from an output file gives the end-of-file message, while at_end and rewind on it give
  // "Bad file mode". The no_memory step comes after the open, so the shortage hits the line and
  // not the state of the file; that makes the read step 3.
  const failure_case cases[] = {
      {"at_end unopened", nothing, {"at_end", "4"}, "Bad file name or number", 1},
      {"read unopened", nothing, {"read", "4"}, "Bad file name or number", 1},
      {"write unopened", nothing, {"write", "4", "x"}, "Bad file name or number", 1},
      {"rewind unopened", nothing, {"rewind", "4"}, "Bad file name or number", 1},
      {"at_end on output", nothing, then(open_out, {"at_end", "2"}), "Bad file mode", 2},
      {"read on output", nothing, then(open_out, {"read", "2"}), "Input past end of file", 2},
      {"rewind on output", nothing, then(open_out, {"rewind", "2"}), "Bad file mode", 2},
      {"write on input", input, then(open_in, {"write", "1", "x"}), "Bad file mode", 2},
      {"read in an empty file", file_holding("IN.TXT", ""), then(open_in, {"read", "1"}), "Input past end of file", 2},
      {"line of 32767 bytes", file_holding("IN.TXT", std::string(32767, 'x')), then(open_in, {"read", "1"}),
       "Illegal function call", 2},
      {"no memory for a line", file_holding("IN.TXT", std::string(100, 'x')), then(open_in, {"no_memory", "read", "1"}),
       "Out of string space", 3},
  };
  for (const failure_case& c : cases) expect_report(c);
}

TEST(FileErrors, AFullDiskIsReportedAndTheFileKeepsWhatWasWritten) {
  // Output leaves in blocks of 512 bytes, which decides the step that fails. Of 600 bytes the
  // first block goes out during write_bytes, step 3, and stops at 100. A rest of 50 bytes waits
  // until the close, step 4, and stops at 10. With room for 700 bytes, one block of 512 fits and
  // 188 bytes of the second, still within step 3.
  const failure_case cases[] = {
      {"block written out",
       nothing,
       {"file_size_limit", "100", "open", "2", "OUT.TXT", "out", "write_bytes", "2", "600"},
       "Disk full",
       3,
       "OUT.TXT",
       std::string(100, 'x')},
      {"rest written at closing",
       nothing,
       {"file_size_limit", "10", "open", "2", "OUT.TXT", "out", "write_bytes", "2", "50", "close", "2"},
       "Disk full",
       4,
       "OUT.TXT",
       std::string(10, 'x')},
      {"a disk that stops taking bytes without an error",
       nothing,
       {"disk_room", "700", "open", "2", "OUT.TXT", "out", "write_bytes", "2", "1200"},
       "Disk full",
       3,
       "OUT.TXT",
       std::string(700, 'x')},
  };
  for (const failure_case& c : cases) expect_report(c);
}

// Failures this host cannot be made to give on demand come from a stand-in
// for the one host call.
TEST(FileErrors, SystemErrorsMapToTheirErrorNumbers) {
  const setup input = file_holding("IN.TXT", "a\r\n");
  // The steps are fail_read, open and read, so the report names step 3. The file holds a line, so
  // the end of the data cannot be the cause.
  auto reading = [&](const char* label, int error, const char* message) {
    return failure_case{label, input, {"fail_read", code(error), "open", "1", "IN.TXT", "in", "read", "1"}, message, 3};
  };
  // The line "x" takes 3 bytes with its CR LF and stays in the buffer at step 3. A refused write
  // therefore shows up only at the close, step 4, which lets one helper serve both fail_write and
  // fail_close.
  auto closing_output = [&](const char* label, const char* call, int error, const char* message) {
    return failure_case{label,
                        nothing,
                        {call, code(error), "open", "2", "OUT.TXT", "out", "write", "2", "x", "close", "2"},
                        message,
                        4};
  };
  const failure_case cases[] = {
      reading("read, I/O error", EIO, "Device I/O error"),
      reading("read, no medium", ENOMEDIUM, "Disk not ready"),
      reading("read, wrong medium", EMEDIUMTYPE, "Disk-media error"),
      reading("read, lock", EAGAIN, "Permission denied"),
      reading("read, other", EINVAL, "Path/File access error"),
      {"rewind refused",
       input,
       {"fail_seek", code(ESPIPE), "open", "1", "IN.TXT", "in", "rewind", "1"},
       "Bad record number",
       3},
      closing_output("write, read-only file system", "fail_write", EROFS, "Permission denied"),
      closing_output("write, quota", "fail_write", EDQUOT, "Disk full"),
      closing_output("write, other", "fail_write", EBADF, "Path/File access error"),
      {"emptying at the open, I/O error",
       nothing,
       {"fail_cut", code(EIO), "open", "2", "OUT.TXT", "out"},
       "Device I/O error",
       2},
      closing_output("close, I/O error", "fail_close", EIO, "Device I/O error"),
  };
  for (const failure_case& c : cases) expect_report(c);
}

TEST(Texts, JoiningPast32767BytesOrWithoutMemoryEndsTheRun) {
  // The no_memory step is counted as well, so the join that fails after it is step 2.
  const failure_case cases[] = {
      {"one byte too long", nothing, {"join", "32768"}, "Illegal function call", 1},
      {"no memory", nothing, {"no_memory", "join", "100"}, "Out of string space", 2},
  };
  for (const failure_case& c : cases) expect_report(c);
  temporary_directory dir;
  // The other side of the limit: 32767 bytes still join and the run ends normally. A line read
  // from a file is already refused at that length.
  driver_result longest = run_driver(dir.path, {"join", "32767"});
  EXPECT_EQ(longest.output, "joined");
  EXPECT_EQ(longest.status, 0);
}

}  // namespace
