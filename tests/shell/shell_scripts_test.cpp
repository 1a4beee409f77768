// SPDX-License-Identifier: MIT
// The tests written in bash (tests/shell/*.sh), each run in a scratch
// directory of its own with the tools under test: what the user meets
// beside the binaries (the README's quick start, the MIME type, the
// completion) and scripts/test.sh's end by a signal. A script passes with
// status 0 and skips with 77, its last line saying why.

#include "child_process.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <ostream>
#include <string>

namespace {

struct script_case {
  const char* label;
  const char* script;
};

const script_case script_cases[] = {
    {"ReadmeQuickStart", "readme_quick_start.sh"},
    {"MimeType", "mime_type.sh"},
    {"Completion", "completion.sh"},
    {"InterruptedTestRun", "interrupted_test_run.sh"},
};

void PrintTo(const script_case& c, std::ostream* out) {
  *out << c.label;
}

std::string last_line(const std::string& output) {
  const std::size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const std::size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class ShellScript : public testing::TestWithParam<script_case> {};

TEST_P(ShellScript, Passes) {
  const script_case& c = GetParam();
  temporary_directory scratch;
  child_options options;
  options.program = "/bin/bash";
  options.arguments = {std::string(TEST_SOURCE_DIR) + "/" + c.script};
  options.directory = scratch.path.string();
  options.environment = {"KIVPACK=" KIVPACK_PATH, "KIVUNPACK=" KIVUNPACK_PATH, "VOSKET=" VOSKET_PATH,
                         "SOURCE_TOP=" SOURCE_TOP, "HOME=" + scratch.path.string()};
  const pipe_ends ends = open_pipe();
  options.output = ends.write;
  options.error_output = ends.write;
  // Should the test end first, the script ends with it, and its traps run.
  const pid_t parent = getpid();
  options.setup = [parent] {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  };
  const child_run run = collect_child(start_child(options), ends);
  if (run.end.exit_status == 77) GTEST_SKIP() << last_line(run.output);
  EXPECT_EQ(run.end.signal, 0);
  EXPECT_EQ(run.end.exit_status, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Bash, ShellScript, testing::ValuesIn(script_cases),
                         [](const testing::TestParamInfo<script_case>& run) { return run.param.label; });

}  // namespace
