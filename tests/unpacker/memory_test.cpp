// SPDX-License-Identifier: MIT
// kivunpack's memory stays under its ceiling of 64 MiB of address space,
// whatever the archive: the real binary lists, checks and extracts archives
// built to make it hold much, under that limit, and none runs out.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr rlim_t memory_ceiling = rlim_t{64} << 20;

// 256 levels of directories with the longest names a record holds, and,
// where extraction can follow, 256 levels of short names, each with a file
// of such a name and a large file at the bottom.
std::string greedy_archive() {
  const std::string longest(65'535, 'n');
  std::string archive = archive_start();
  for (int i = 0; i < 256; ++i) archive += directory_start(longest);
  archive += file_record(longest, "x") + std::string(256, '\x66');
  for (int i = 0; i < 256; ++i) archive += directory_start("d") + file_record(longest, "y");
  archive += file_record("large", std::string(std::size_t{8} << 20, 'z')) + std::string(256, '\x66');
  return archive + archive_end;
}

bool address_space_is_sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
  return __has_feature(address_sanitizer);
#else
  return false;
#endif
}

TEST(Memory, EveryModeStaysUnderTheCeiling) {
  if (address_space_is_sanitized()) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the ceiling";
  temporary_directory dir;
  write_file_bytes(dir / "greedy.kiv", greedy_archive());
  tool_options limited;
  limited.address_space = memory_ceiling;
  // The last line each mode writes; --compare reads the tree that
  // extraction made, and -O and a MEMBER make every name pass through the
  // conversion and the patterns.
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"-l", "greedy.kiv"}, "1 files, 256 directories, total 8388608 bytes; extraction skips 513 more entries\n"},
      {{"-t", "greedy.kiv"}, " of its entries: 258 files, 512 directories\n"},
      {{"-d", "out", "greedy.kiv"}, "1 files extracted, 256 directories created, total 257 entries.\n"},
      {{"--compare", "-d", "out", "greedy.kiv"}, "1 files, 256 directories compared, 0 differences\n"},
      {{"-1", "-O", "CP437", "greedy.kiv", "*"}, "/d/large\n"},
      {{"-p", "greedy.kiv"}, std::string(4096, 'z')},
  };
  for (const auto& [arguments, last] : runs) {
    SCOPED_TRACE(arguments[0]);
    const tool_run run = run_tool(dir.path, arguments, limited);
    EXPECT_EQ(run.status, 1) << "the long names are skipped";
    EXPECT_EQ(run.errors.find("out of memory"), std::string::npos);
    EXPECT_TRUE(run.output.ends_with(last))
        << run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 200));
  }
  std::string bottom = "out";
  for (int i = 0; i < 256; ++i) bottom += "/d";
  EXPECT_EQ(read_file_bytes(dir / (bottom + "/large")), std::string(std::size_t{8} << 20, 'z'));
}

// Under any smaller limit, a run either does its work, or says that memory
// ran out and fails, or (with too little to load the program) never starts;
// it is never ended by a signal, and leaves no file cut short.
TEST(Memory, RunningOutIsAFailureWithAMessageNeverAnAbort) {
  SKIP_UNLESS_POSIX_TOOL("a limit on the address space (RLIMIT_AS), under which Wine itself cannot start");
  if (address_space_is_sanitized()) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the ceiling";
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + directory_start("d") + file_record(std::string(65'535, 'n'), "x") +
                                      file_record("f", std::string(100'000, 'f')) + directory_end + archive_end);
  bool ran_out = false;
  for (rlim_t limit = memory_ceiling / 4; limit > (rlim_t{1} << 20); limit -= rlim_t{256} << 10) {
    SCOPED_TRACE(limit);
    tool_options limited;
    limited.address_space = limit;
    fs::remove_all(dir / "out");
    const tool_run run = run_tool(dir.path, {"-d", "out", "a.kiv"}, limited);
    if (run.status == 127) continue;  // the loader could not map the program
    ASSERT_EQ(run.status, 1) << run.errors;
    if (run.errors == "kivunpack: out of memory\n") {
      ran_out = true;
      if (fs::exists(dir / "out" / "d" / "f")) {
        EXPECT_EQ(fs::file_size(dir / "out" / "d" / "f"), 100'000u);
      }
    }
  }
  EXPECT_TRUE(ran_out) << "no limit was small enough to run out";
}

}  // namespace
