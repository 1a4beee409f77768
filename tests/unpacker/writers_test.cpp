// SPDX-License-Identifier: MIT
// Files made on several threads are told of as if one made them all: a
// 20,000-file extraction, with every kind of warning among its files, gives
// the same console output, standard output and standard error interleaved
// as the user's screen shows them, byte for byte with one writer and with
// eight, and the same tree. The .exe under Wine, slower to start each
// file, gets 4,000 of them.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 400 directories of 50 files, where now and then a file is planted in the
// target, has a stamp that is no date, a name that cannot be made, the name
// of a file before it (in other case, for -L), a directory of a file's
// name, or contents too large to hand to a writer.
// A letter and a number: "d12".
std::string numbered(std::string_view letters, int number) {
  std::string name(letters);
  name += std::to_string(number);
  return name;
}

std::string busy_archive(const fs::path& target) {
  const int per_directory = windows_tools_under_test() ? 10 : 50;
  std::string archive = archive_start();
  for (int d = 0; d < 400; ++d) {
    const std::string dir = numbered("d", d);
    archive += directory_start(dir);
    for (int f = 0; f < per_directory; ++f) {
      const int n = d * per_directory + f;
      std::string name = numbered("f", f);
      const std::string contents(static_cast<std::size_t>(n % 97), static_cast<char>('a' + n % 26));
      if (n % 101 == 0) {
        fs::create_directories(target / dir);
        write_file_bytes(target / dir / name, "planted");
      }
      const kiv::packed_stamp stamp = n % 211 == 0 ? kiv::packed_stamp{0xFFFF, 0xFFFF} : noon_2001;
      if (n % 307 == 0) name = "a:b";
      if (n % 401 == 0) name = numbered("F", f - 1);
      archive += file_record(name, contents, n % 3 == 0 ? 0x21 : 0x20, stamp);
      if (n % 503 == 0) archive += directory_start(numbered("f", f)) + directory_end;
      if (n % 1009 == 0) archive += file_record(numbered("large", f), std::string((1u << 20) + 1, 'L'));
    }
    archive += directory_end;
  }
  return archive + archive_end;
}

TEST(Writers, OneAndEightTellTheSameAndMakeTheSame) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-o", "-L"}}) {
    SCOPED_TRACE(options.empty() ? "no options" : "-o -L");
    temporary_directory dir;
    std::string archive;
    for (const char* target : {"one", "eight"}) archive = busy_archive(dir / target);
    write_file_bytes(dir / "a.kiv", archive);
    std::vector<tool_run> runs;
    const tool_command kivunpack = command_for_tool(TOOL_PATH);
    for (const char* target : {"one", "eight"}) {
      tool_options shell;
      shell.program = "/bin/sh";
      shell.environment = {std::string("KIVUNPACK_WRITERS=") + (target == std::string("one") ? "1" : "8")};
      // Both streams into one, as a screen shows them.
      std::vector<std::string> words = {"-c", "\"$0\" \"$@\" 2>&1", kivunpack.program};
      words.insert(words.end(), kivunpack.arguments.begin(), kivunpack.arguments.end());
      words.insert(words.end(), options.begin(), options.end());
      words.insert(words.end(), {"-d", target, "a.kiv"});
      runs.push_back(run_tool(dir.path, words, shell));
    }
    EXPECT_EQ(runs[0].status, 1);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_GT(runs[0].output.size(), 2'000u);
    EXPECT_TRUE(runs[1].output == runs[0].output) << "the output differs; with one writer:\n"
                                                  << runs[0].output.substr(0, 2000);
    EXPECT_TRUE(tree_picture(dir / "one") == tree_picture(dir / "eight")) << "the trees differ";
  }
}

}  // namespace
