// SPDX-License-Identifier: MIT
// kivpack.exe under Wine beside kivpack itself: under SOURCE_DATE_EPOCH the
// same tree of ASCII names with the same attributes gives the same archive
// and the same console on both systems, with long names and with short
// ones.

#include "kiv_reader.h"
#include "test_tree.h"
#include "tool_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::time_t epoch = 1000000000;  // 2001-09-09 01:46:40 UTC

// Files of every kind of size and stamp, read-only and hidden ones, empty
// and nested directories, a directory left out, and links to follow.
void write_tree(const fs::path& tree) {
  fs::create_directories(tree / "SUB" / "deep" / "deeper");
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / ".cache");
  write_file_bytes(tree / ".cache" / "x", "left out");
  write_file_bytes(tree / "plain.txt", "plain");
  write_file_bytes(tree / "read only.txt", "read only");
  chmod((tree / "read only.txt").c_str(), 0444);
  write_file_bytes(tree / ".hidden", "hidden");
  write_file_bytes(tree / "zero", "");
  write_file_bytes(tree / "SUB" / "chunk.bin", pattern(16384, 1));
  write_file_bytes(tree / "SUB" / "deep" / "Long File Name One.txt", pattern(40000, 2));
  write_file_bytes(tree / "SUB" / "deep" / "Long File Name Two.txt", "two");
  write_file_bytes(tree / "SUB" / "deep" / "deeper" / "kivpack.exe", "left out");
  fs::create_directory_symlink("SUB/deep", tree / "to deep");
  fs::create_symlink("plain.txt", tree / "to plain");
  set_mtime(tree / "plain.txt", 315532800 - 86400);  // before 1980
  set_mtime(tree / "zero", epoch + 86400);           // after the epoch
  set_mtime(tree / "SUB" / "chunk.bin", 946684799);  // the last second of 1999
}

TEST(CrossSystem, SameTreeGivesTheSameArchiveOnLinuxAndWindows) {
  SKIP_UNLESS_WINDOWS_TOOL("it compares the .exe with the Linux program");
  temporary_directory tools;
  // Under another name, so that it is not taken for the tool with a Windows form.
  fs::copy_file(TOOL_PATH, tools / "kivpack-linux");
  temporary_directory tree;
  write_tree(tree.path);
  for (const char* lfn : {"", "n"}) {
    SCOPED_TRACE(std::string("LFN=") + lfn);
    run_options on_windows;
    on_windows.environment = {"SOURCE_DATE_EPOCH=" + std::to_string(epoch), std::string("LFN=") + lfn};
    run_options on_linux = on_windows;
    on_linux.program = tools / "kivpack-linux";
    on_linux.time_zone = "JST-9";
    const run_result windows_run = run_kivpack(tree.path, on_windows);
    fs::remove(tree / "output.kiv");
    const run_result linux_run = run_kivpack(tree.path, on_linux);
    fs::remove(tree / "output.kiv");

    EXPECT_EQ(windows_run.status, 0);
    EXPECT_EQ(linux_run.status, 0);
    EXPECT_EQ(windows_run.output, linux_run.output);
    EXPECT_TRUE(windows_run.archive == linux_run.archive) << "the archives differ";
    const kiv_archive archive = read_kiv(windows_run.archive);
    ASSERT_EQ(archive.fault, "");
    EXPECT_EQ(last_line(windows_run.output), "10 files added, 6 directories added, total 16 entries.");
  }
}

}  // namespace
