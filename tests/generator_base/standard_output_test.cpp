// SPDX-License-Identifier: MIT
// Gathered standard output: it may wait in the host's buffer, but never past
// a write of its own, a read of a file or the end of the run.

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(GatheredOutput, GoesOutBeforeAnythingWrittenAtOnceAndAtTheEnd) {
  temporary_directory dir;
  EXPECT_EQ(run_driver(dir.path, {"gather", "g1", "fatal", "53"}).output,
            "g1\r\nFile not found in module VOSKET   at address 1A4F:0002\r\n");
  EXPECT_EQ(run_driver(dir.path, {"gather", "g1", "gather", "g2", "end"}).output, "g1g2");
}

TEST(GatheredOutput, GoesOutBeforeAFileIsRead) {
  temporary_directory dir;
  write_file_bytes(dir / "IN.TXT", "a\r\n");
  // Killed before it could write anything out: what was gathered before the
  // read has arrived, what was gathered after it is lost.
  driver_result run =
      run_driver(dir.path, {"open", "1", "IN.TXT", "in", "gather", "before", "skip", "1", "gather", "after", "die"});
  EXPECT_EQ(run.output, "before");
  EXPECT_EQ(run.status, -1);
}

}  // namespace
