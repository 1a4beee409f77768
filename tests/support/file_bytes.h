// SPDX-License-Identifier: MIT
#pragma once
// Whole files read and written byte for byte, for fixtures and for what the
// tools leave behind.

#include <filesystem>
#include <string>

// A file that cannot be read reads as empty, so that a missing output shows
// in the comparison that follows.
std::string read_file_bytes(const std::filesystem::path& path);

// Throws when the bytes cannot all be written.
void write_file_bytes(const std::filesystem::path& path, const std::string& bytes);
