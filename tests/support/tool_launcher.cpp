// SPDX-License-Identifier: MIT
#include "tool_launcher.h"

#include <cstdlib>
#include <filesystem>

namespace {

const char* windows_tools() {
  const char* folder = std::getenv("TOOLS_UNDER_TEST");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

}  // namespace

bool windows_tools_under_test() {
  return windows_tools() != nullptr;
}

tool_command command_for_tool(const std::string& tool_path) {
  const char* folder = windows_tools();
  if (folder == nullptr) return {tool_path, {}};
  // Only a tool that the Windows build made: a helper program of the test
  // (a shell, a tool with no Windows form yet) stays the build's own.
  const std::filesystem::path bin = folder;
  const std::string exe = (bin / std::filesystem::path(tool_path).filename()).string() + ".exe";
  if (!std::filesystem::exists(exe)) return {tool_path, {}};
  return {(bin / "run-under-wine").string(), {exe}};
}
