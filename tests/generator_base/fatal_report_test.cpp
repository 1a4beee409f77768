// SPDX-License-Identifier: MIT
// The two ends of a run, watched from outside the driver process.

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(FatalReport, RedirectedOutputGetsTheReportLineAloneAndStatus1) {
  temporary_directory dir;
  driver_result run = run_driver(dir.path, {"fatal", "53"});
  EXPECT_EQ(run.output, "\r\nFile not found in module VOSKET   at address 1A4F:0001\r\n");
  EXPECT_EQ(run.status, 1);
}

TEST(FatalReport, MessagesComeFromTheTableAndUnknownNumbersAreUnprintable) {
  struct message_case {
    const char* error;
    const char* message;
  };
  const message_case cases[] = {
      {"75", "Path/File access error"}, {"72", "Disk-media error"},   {"57", "Device I/O error"},
      {"5", "Illegal function call"},   {"255", "Unprintable error"}, {"200", "Unprintable error"},
      {"0", "Unprintable error"},
  };
  temporary_directory dir;
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.error);
    driver_result run = run_driver(dir.path, {"fatal", c.error});
    EXPECT_EQ(run.output, report_line(c.message, 1)) << "error " << c.error;
  }
}

TEST(FatalReport, FollowersFollowEveryLineEndThenClosingThenFinalActions) {
  temporary_directory dir;
  driver_result run = run_driver(dir.path, {"final", "follower", "closing", "fatal", "61"});
  EXPECT_EQ(run.output, "\r\n|Disk full in module VOSKET   at address 1A4F:0004\r\n|[closing][final]");
  EXPECT_EQ(run.status, 1);
}

TEST(EndRun, RunsClosingThenFinalActionsPrintsNothingElseAndExits0) {
  temporary_directory dir;
  write_file_bytes(dir / "IN.TXT", "a\r\n");
  driver_result run = run_driver(
      dir.path, {"final", "follower", "closing", "open", "1", "OUT.TXT", "out", "write", "1", "kept", "end"});
  EXPECT_EQ(run.output, "[closing][final]");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file_bytes(dir / "OUT.TXT"), "kept\r\n");  // the line files are among the closing actions
}

// A report closes the files still open, so what was written reaches the disk;
// when that closing fails, a second report with the same location follows and
// the other files are still closed.
TEST(FatalReport, AFailingCloseDuringTheReportGivesASecondReport) {
  temporary_directory dir;
  driver_result run =
      run_driver(dir.path, {"file_size_limit", "10", "open", "1", "FULL.TXT", "out", "open", "2", "SMALL.TXT", "out",
                            "write", "2", "abc", "write_bytes", "1", "50", "fatal", "62"});
  EXPECT_EQ(run.output, report_line("Input past end of file", 6) + report_line("Disk full", 6));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file_bytes(dir / "FULL.TXT"), std::string(10, 'x'));
  EXPECT_EQ(read_file_bytes(dir / "SMALL.TXT"), "abc\r\n");
}

TEST(EndRun, AFailingCloseAtTheEndIsReportedWithTheEndOfRunLocation) {
  temporary_directory dir;
  driver_result run =
      run_driver(dir.path, {"file_size_limit", "10", "open", "1", "FULL.TXT", "out", "write_bytes", "1", "50", "end"});
  EXPECT_EQ(run.output, report_line("Disk full", 0xFFFF));
  EXPECT_EQ(run.status, 1);
}

}  // namespace
