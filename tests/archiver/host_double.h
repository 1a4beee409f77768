// SPDX-License-Identifier: MIT
// A stand-in host for tests of the walk, the archive writer and whole runs:
// it forwards to the real host, keeps the archive and the console in memory
// unless told to make the real archive, and fails where a test tells it to:
// by name, by the amount read, or the Nth host call of a run (once, or that
// call and every one after it).
#pragma once

#include "platform.h"
#include "run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kivpack {

// It reads nothing ahead of the walk, so that every run of a test makes the
// same calls in the same order.
struct host_double final : platform {
  explicit host_double(platform& to_real = host_platform()) : real(to_real) {}

  platform& real;

  std::string archive;       // every byte written to the archive kept in memory
  std::string console;       // every byte written to the console
  std::string console_lost;  // console text that a failing call dropped
  int archive_writes = 0;

  std::string unopenable_directory;             // entering a directory of this name fails
  std::string unreadable_directory;             // opening the listing of a directory of this name fails
  std::string broken_listing;                   // the listing of a directory of this name fails
  int broken_listing_entries = 0;               // after this many entries
  bool untyped_listings = false;                // listings tell no kinds, as some file systems' do not
  std::string undescribable_entry;              // an entry of this name cannot be looked at
  std::optional<std::size_t> files_end_after;   // each file seems to end after this many bytes
  std::optional<std::size_t> reads_fail_after;  // each file fails to read after this many bytes
  int failing_write = 0;                        // this archive write (counted from 1) fails
  std::function<void(int)> before_open_file;    // told the number of each file about to be opened, from 1

  bool real_archive = false;                                   // make, write and finish the real archive
  aside_naming naming = aside_naming::unnamed_where_possible;  // how the real archive is made
  int archive_handle = -1;                                     // the real archive's, once made
  std::function<void()> before_finish;                         // run as the archive is about to be put in place
  std::function<void()> after_finish;                          // run once the real host has put it in place
  std::function<void(std::string_view)> before_console_write;  // told each console text about to be written
  int calls = 0;                                               // host calls made so far, counted from 1
  int failing_call = 0;                                        // this call fails, 0 for none
  bool failing_on = false;                                     // and every call after it

  opened_directory open_directory(directory* parent, const std::string& name) override {
    if (fails()) return {nullptr, directory_failure::cannot_read};
    if (name == unopenable_directory) return {nullptr, directory_failure::cannot_enter};
    if (name == unreadable_directory) return {nullptr, directory_failure::cannot_read};
    const opened_directory opened = real.open_directory(parent, name);
    if (opened.dir != nullptr && name == broken_listing) entries_left[opened.dir] = broken_listing_entries;
    return opened;
  }
  listing_step read_entry(directory& dir, directory_entry& entry) override {
    if (fails()) return listing_step::failed;
    const auto broken = entries_left.find(&dir);
    if (broken != entries_left.end() && broken->second-- == 0) return listing_step::failed;
    const listing_step step = real.read_entry(dir, entry);
    if (step == listing_step::entry && untyped_listings && entry.name != "." && entry.name != "..")
      entry.kind = entry_kind::unknown;
    return step;
  }
  // Its listings fail only where it makes them fail.
  int listing_error(directory&) override { return EIO; }
  bool describe_entry(directory& dir, directory_entry& entry) override {
    if (fails() || entry.name == undescribable_entry) return false;
    return real.describe_entry(dir, entry);
  }
  file_id directory_id(directory& dir) override { return real.directory_id(dir); }
  void close_directory(directory* dir) override {
    entries_left.erase(dir);
    real.close_directory(dir);
  }

  int open_file(directory& dir, directory_entry& entry) override {
    if (before_open_file) before_open_file(++files_opened);
    if (fails()) return -1;
    const int file = real.open_file(dir, entry);
    read_so_far[file] = 0;
    return file;
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    if (fails()) return -1;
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
  bool start_thread(std::vector<std::thread>& threads, std::function<void()> work) override {
    return real.start_thread(threads, std::move(work));
  }
  fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) override {
    return real.fetch_file(file, offset, length);
  }
  bool local_time(std::time_t moment, std::tm& local) override { return !fails() && real.local_time(moment, local); }

  existing_output look_at_output() override {
    if (!fails()) return real.look_at_output();
    existing_output unknown;
    unknown.error = EIO;
    return unknown;
  }

  created_file create_archive(aside_naming) override {
    if (fails()) return {-1, EIO, {}};
    const created_file created = real_archive ? real.create_archive(naming) : created_file{1, 0, {}};
    if (real_archive) archive_handle = created.handle;
    return created;
  }

  int write_archive(int handle, const unsigned char* from, std::size_t count) override {
    if (fails() || ++archive_writes == failing_write) return real_archive ? EIO : ENOSPC;
    if (real_archive) return real.write_archive(handle, from, count);
    archive.append(reinterpret_cast<const char*>(from), count);
    return 0;
  }

  int finish_archive(int handle) override {
    if (fails()) {
      discard_archive(handle);
      return EIO;
    }
    if (before_finish) before_finish();
    const int error = real_archive ? real.finish_archive(handle) : 0;
    if (after_finish) after_finish();
    return error;
  }

  void discard_archive(int handle) override {
    if (real_archive) real.discard_archive(handle);
  }

  std::optional<file_id> program_id() override { return fails() ? std::nullopt : real.program_id(); }
  bool console_is_terminal() override {
    static_cast<void>(fails());  // either way it is no terminal
    return false;
  }
  void write_console(std::string_view text) override {
    if (before_console_write) before_console_write(text);
    (fails() ? console_lost : console) += text;
  }
  std::string error_text(int error) override { return real.error_text(error); }

 private:
  std::map<int, std::size_t> read_so_far;
  int files_opened = 0;
  std::map<const directory*, int> entries_left;  // of a broken listing

  // Counts one host call; true when it is to fail.
  bool fails() {
    ++calls;
    return failing_call != 0 && (calls == failing_call || (failing_on && calls > failing_call));
  }
};

// A whole run of kivpack on `host` in `tree`, which is made the current
// directory for it; the run's exit status.
inline int run_in_tree(const std::filesystem::path& tree, platform& host, const run_settings& settings) {
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back < 0 || chdir(tree.c_str()) != 0)
    throw std::filesystem::filesystem_error("chdir", tree, {errno, std::generic_category()});
  const int status = run_kivpack(host, settings);
  const bool back_again = fchdir(back) == 0;
  close(back);
  if (!back_again) throw std::filesystem::filesystem_error("fchdir", {errno, std::generic_category()});
  return status;
}

}  // namespace kivpack
