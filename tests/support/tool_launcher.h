// SPDX-License-Identifier: MIT
#pragma once
// The one place that says how a test starts a tool: the program the build
// made, or, when TOOLS_UNDER_TEST names the bin/ folder of a Windows build,
// that tool's .exe under Wine, through the launcher that build put beside
// it (a tool without an .exe there stays the build's own). The tables of the black-box tests run either way; a row that
// means something on one system only says so by SKIP_UNLESS_POSIX_TOOL or SKIP_UNLESS_WINDOWS_TOOL.

#include <string>
#include <vector>

struct tool_command {
  std::string program;
  std::vector<std::string> arguments;  // before the test's own arguments
};

// How to start the tool built at `tool_path`.
tool_command command_for_tool(const std::string& tool_path);

// True when the tools under test are Windows programs run under Wine.
bool windows_tools_under_test();

// Skips the rest of the test, with `why`, where the rule it tests is the
// other system's.
#define SKIP_UNLESS_POSIX_TOOL(why) \
  if (windows_tools_under_test()) GTEST_SKIP() << "a POSIX rule: " << (why)
#define SKIP_UNLESS_WINDOWS_TOOL(why) \
  if (!windows_tools_under_test()) GTEST_SKIP() << "a Windows rule: " << (why)
