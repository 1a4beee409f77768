// A stand-in host for tests of the walk and the archive writer: it forwards
// the file system to the real host, keeps the archive and the console in
// memory, and fails where a test tells it to.
#pragma once

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kivpack {

// It reads nothing ahead of the walk, so that every run of a test makes the
// same calls in the same order.
struct host_double final : platform {
  explicit host_double(platform& to_real = posix_platform()) : real(to_real) {}

  platform& real;

  std::string archive;  // every byte written to the archive
  std::string console;  // every byte written to the console
  int archive_writes = 0;

  std::string unopenable_directory;             // opening a directory of this name fails
  std::optional<std::size_t> files_end_after;   // each file seems to end after this many bytes
  std::optional<std::size_t> reads_fail_after;  // each file fails to read after this many bytes
  int failing_write = 0;                        // this archive write (counted from 1) fails
  std::function<void(int)> before_open_file;    // told the number of each file about to be opened, from 1

  directory* open_directory(directory* parent, const std::string& name) override {
    return name == unopenable_directory ? nullptr : real.open_directory(parent, name);
  }
  bool read_entry(directory& dir, directory_entry& entry) override { return real.read_entry(dir, entry); }
  file_id directory_id(directory& dir) override { return real.directory_id(dir); }
  void close_directory(directory* dir) override { real.close_directory(dir); }

  int open_file(directory& dir, directory_entry& entry) override {
    if (before_open_file) before_open_file(++files_opened);
    const int file = real.open_file(dir, entry);
    read_so_far[file] = 0;
    return file;
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    std::size_t& done = read_so_far[file];
    if (reads_fail_after && done >= *reads_fail_after) return -1;
    if (files_end_after && done >= *files_end_after) return 0;
    const std::size_t limit = files_end_after ? *files_end_after : reads_fail_after.value_or(done + count);
    const long got = real.read_file(file, to, std::min(count, limit - done));
    done += got > 0 ? static_cast<std::size_t>(got) : 0;
    return got;
  }

  void close_file(int file) override { real.close_file(file); }

  int read_ahead_threads() override { return 0; }
  fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) override {
    return real.fetch_file(file, offset, length);
  }
  bool local_time(std::time_t moment, std::tm& local) override { return real.local_time(moment, local); }

  created_file create_archive() override { return {1, 0, {}}; }

  int write_archive(int, const unsigned char* from, std::size_t count) override {
    if (++archive_writes == failing_write) return ENOSPC;
    archive.append(reinterpret_cast<const char*>(from), count);
    return 0;
  }

  int close_archive(int) override { return 0; }
  std::optional<file_id> program_id() override { return std::nullopt; }
  bool console_is_terminal() override { return false; }
  void write_console(std::string_view text) override { console += text; }
  std::string error_text(int error) override { return real.error_text(error); }

 private:
  std::map<int, std::size_t> read_so_far;
  int files_opened = 0;
};

}  // namespace kivpack
