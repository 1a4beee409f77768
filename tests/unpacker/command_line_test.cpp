// SPDX-License-Identifier: MIT
// kivunpack's command line: what is refused as a usage error (status 2,
// nothing read or written), and the two answers that need no archive.
#include "temporary_directory.h"
#include "unpack_support.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs kivunpack with fixed argument lists and checks its exit status and what it prints. Each
// usage error row gives the middle of the message; the loop puts the tool's name before it and the
// pointer to --help after it. Each row also starts in a new empty directory, so anything a refused
// run left behind would show. The later tests cover the answers that need no archive, and an
// archive that is not there.
struct usage_error {
  std::vector<std::string> arguments;
  std::string message;
};

TEST(CommandLine, UsageErrorsEndWithStatusTwoAndTouchNothing) {
  // The clashing pair is named in the order given, bundled or not: -no answers "-n and -o". A
  // value is not an option: in -1dout, "out" belongs to -d, and the -d after -x is a MEMBER, so
  // that row's clash is -t with -dout.
  const usage_error rows[] = {
      {{"-l", "-t"}, "-l and -t do not go together"},
      {{"-lt"}, "-l and -t do not go together"},
      {{"-p", "--compare"}, "-p and --compare do not go together"},
      {{"--compare", "-1"}, "--compare and -1 do not go together"},
      {{"-0l"}, "-0 and -l do not go together"},
      {{"-o", "-n"}, "-o and -n do not go together"},
      {{"-no"}, "-n and -o do not go together"},
      {{"-y"}, "unknown option -y"},
      {{"--list"}, "unknown option --list"},
      {{"-d"}, "-d needs a directory"},
      {{"-O"}, "-O needs a character set"},
      {{"a.kiv", "-x"}, "-x needs a MEMBER"},
      {{"-O", "NO-SUCH-SET", "a.kiv"}, "unknown character set \"NO-SUCH-SET\""},
      {{"-O", "", "a.kiv"}, "-O needs a character set"},
      // Options that the mode has no use for.
      {{"-p", "-d", "out"}, "-p and -d do not go together"},
      {{"-d", "out", "-l"}, "-d and -l do not go together"},
      {{"-1dout"}, "-1 and -d do not go together"},
      {{"a.kiv", "-0", "-d", "out"}, "-0 and -d do not go together"},
      {{"-t", "-dout", "a.kiv", "-x", "-d"}, "-t and -d do not go together"},
      {{"-n", "-t"}, "-n and -t do not go together"},
      {{"--compare", "-o", "-d", "out"}, "--compare and -o do not go together"},
      {{"-lo"}, "-l and -o do not go together"},
      {{"-1", "-n"}, "-1 and -n do not go together"},
      {{"-on", "-p"}, "-o and -n do not go together"},
  };
  for (const usage_error& row : rows) {
    std::string label;
    for (const std::string& argument : row.arguments) label += argument + " ";
    SCOPED_TRACE(label);
    temporary_directory dir;
    const tool_run run = run_tool(dir.path, row.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "kivunpack: " + row.message + " (kivunpack --help shows the usage)\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  temporary_directory dir;
  for (const char* help : {"-h", "--help"}) {
    // A -x without its MEMBER is a usage error on its own; after a help option it does not matter.
    const tool_run run = run_tool(dir.path, {help, "-x"});
    EXPECT_EQ(run.status, 0) << help;
    // A search backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(run.output.rfind("Usage: kivunpack [-l | -1 | -0 | -t | -p | --compare] [-o | -n] [-L] [-q]\n", 0), 0u)
        << help;
  }
  const tool_run version = run_tool(dir.path, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "kivunpack version " + std::string(common::project_version) + "\n");
}

TEST(CommandLine, AMissingArchiveIsAFailureNotAUsageError) {
  temporary_directory dir;
  // With no archive named, output.kiv in the current directory is opened.
  const tool_run run = run_tool(dir.path, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kivunpack: cannot open output.kiv: No such file or directory\n");
}

}  // namespace
