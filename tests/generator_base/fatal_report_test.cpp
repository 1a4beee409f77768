// The two ends of a run, watched from outside the driver process.

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(fatal_report, redirected_output_gets_the_report_line_alone_and_status_1) {
  temporary_directory dir;
  driver_result run = run_driver(dir.path, {"fatal", "53"});
  EXPECT_EQ(run.output, "\r\nFile not found in module VOSKET   at address 1A4F:0001\r\n");
  EXPECT_EQ(run.status, 1);
}

TEST(fatal_report, messages_come_from_the_table_and_unknown_numbers_are_unprintable) {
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
    driver_result run = run_driver(dir.path, {"fatal", c.error});
    EXPECT_EQ(run.output, report_line(c.message, 1)) << "error " << c.error;
  }
}

TEST(fatal_report, followers_follow_every_line_end_then_closing_then_final_actions) {
  temporary_directory dir;
  driver_result run = run_driver(dir.path, {"final", "follower", "closing", "fatal", "61"});
  EXPECT_EQ(run.output, "\r\n|Disk full in module VOSKET   at address 1A4F:0004\r\n|[closing][final]");
  EXPECT_EQ(run.status, 1);
}

TEST(end_run, runs_closing_then_final_actions_prints_nothing_else_and_exits_0) {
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
TEST(fatal_report, a_failing_close_during_the_report_gives_a_second_report) {
  temporary_directory dir;
  driver_result run =
      run_driver(dir.path, {"file_size_limit", "10", "open", "1", "FULL.TXT", "out", "open", "2", "SMALL.TXT", "out",
                            "write", "2", "abc", "write_bytes", "1", "50", "fatal", "62"});
  EXPECT_EQ(run.output, report_line("Input past end of file", 6) + report_line("Disk full", 6));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file_bytes(dir / "FULL.TXT"), std::string(10, 'x'));
  EXPECT_EQ(read_file_bytes(dir / "SMALL.TXT"), "abc\r\n");
}

TEST(end_run, a_failing_close_at_the_end_is_reported_with_the_end_of_run_location) {
  temporary_directory dir;
  driver_result run =
      run_driver(dir.path, {"file_size_limit", "10", "open", "1", "FULL.TXT", "out", "write_bytes", "1", "50", "end"});
  EXPECT_EQ(run.output, report_line("Disk full", 0xFFFF));
  EXPECT_EQ(run.status, 1);
}

}  // namespace
