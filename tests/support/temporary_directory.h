// SPDX-License-Identifier: MIT
#pragma once
// A directory made for one test at run time and removed, with everything in
// it, when the test ends; tests run in parallel, so each has its own.

#include <filesystem>
#include <string>

struct temporary_directory {
  temporary_directory();
  explicit temporary_directory(const std::filesystem::path& under);  // in `under`, not the system's place
  ~temporary_directory();
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return path / name; }

  std::filesystem::path path;
};
