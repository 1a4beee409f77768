// SPDX-License-Identifier: MIT
#pragma once
// A directory made for one test at run time and removed, with everything in
// it, when the test ends; tests run in parallel, so each has its own. A test
// that dies before its end, as when ctest ends it on its timeout, leaves no
// directory either: a process outside the test's own tree of processes
// removes what the test still had.

#include <filesystem>
#include <string>

struct temporary_directory {
  temporary_directory();
  // In `base` instead of the system's directory for temporary files.
  explicit temporary_directory(const std::filesystem::path& base);
  ~temporary_directory();
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return path / name; }

  std::filesystem::path path;
};
