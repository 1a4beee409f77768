// SPDX-License-Identifier: MIT
#include "file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

// Copies whole files to and from strings in binary mode, so line ends and zero bytes stay
// unchanged.
std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out write errors the destructor would swallow; a failed open fails here
  // too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}
