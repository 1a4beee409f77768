// SPDX-License-Identifier: MIT
#include "temporary_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

temporary_directory::temporary_directory() : temporary_directory(std::filesystem::temp_directory_path()) {}

temporary_directory::temporary_directory(const std::filesystem::path& under) {
  std::string pattern = (under / "test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path = pattern;
}

temporary_directory::~temporary_directory() {
  // Files a test made read-only go too: the directory is the test's own.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
