// SPDX-License-Identifier: MIT
// Extraction on a host that forwards to the real one but fails where it is
// told: a write that the disk refuses, a close that reports a late error.
// The file cut short is removed, never left under its name, and the rest
// of the archive is still extracted.
#include "file_bytes.h"
#include "platform.h"
#include "run.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

struct failing_host final : kivunpack::platform {
  kivunpack::platform& real = kivunpack::posix_platform();
  std::string failing_name;       // the file whose writes fail
  std::size_t failing_after = 0;  // bytes that still go through
  bool close_fails = false;       // its close fails instead
  std::string output;
  std::string errors;

  kivunpack::opened open_archive(const std::string& path) override { return real.open_archive(path); }
  long read_archive(int archive, unsigned char* to, std::size_t count) override {
    return real.read_archive(archive, to, count);
  }
  void close_archive(int archive) override { real.close_archive(archive); }
  kivunpack::opened open_target(const std::string& path) override { return real.open_target(path); }
  int make_directory(int parent, const std::string& name) override { return real.make_directory(parent, name); }
  kivunpack::opened open_directory(int parent, const std::string& name) override {
    return real.open_directory(parent, name);
  }
  void close_directory(int dir) override { real.close_directory(dir); }
  kivunpack::entry_kind find_entry(int dir, const std::string& name) override { return real.find_entry(dir, name); }

  kivunpack::opened create_file(int dir, const std::string& name) override {
    const kivunpack::opened file = real.create_file(dir, name);
    if (name == failing_name) failing_handle = file.handle;
    return file;
  }
  int write_file(int file, const unsigned char* from, std::size_t count) override {
    if (file != failing_handle || close_fails) return real.write_file(file, from, count);
    const std::size_t allowed = std::min(count, failing_after - std::min(failing_after, written));
    written += allowed;
    const int error = real.write_file(file, from, allowed);
    return error != 0 ? error : allowed < count ? ENOSPC : 0;
  }
  int set_file_time(int file, std::time_t modified) override { return real.set_file_time(file, modified); }
  int set_file_mode(int file, unsigned mode) override { return real.set_file_mode(file, mode); }
  int close_file(int file) override {
    const int error = real.close_file(file);
    if (file != failing_handle) return error;
    failing_handle = -1;  // the number will be given out again
    return close_fails ? EIO : error;
  }
  int remove_file(int dir, const std::string& name) override { return real.remove_file(dir, name); }
  int rename_file(int dir, const std::string& from, const std::string& to) override {
    return real.rename_file(dir, from, to);
  }
  unsigned creation_mask() override { return real.creation_mask(); }
  bool output_is_terminal() override { return false; }
  int write_output(std::string_view text) override {
    output += text;
    return 0;
  }
  void write_error(std::string_view text) override { errors += text; }
  std::string error_text(int error) override { return real.error_text(error); }

 private:
  int failing_handle = -1;
  std::size_t written = 0;
};

struct failure {
  std::string label;
  std::size_t failing_after;
  bool close_fails;
  std::string errors;
};

TEST(FailedWrites, TheFileCutShortIsRemovedAndTheRestExtracted) {
  // Large enough to be written in more than one piece.
  const std::string big(3'000'000, 'b');
  const std::string archive =
      archive_start() + file_record("first", "1") + file_record("victim", big) + file_record("last", "3") + archive_end;
  const failure rows[] = {
      {"the first write fails", 0, false,
       "kivunpack: \"victim\" cannot be written: No space left on device; removed\n"},
      {"a later write fails", 1'500'000, false,
       "kivunpack: \"victim\" cannot be written: No space left on device; removed\n"},
      {"the close fails", 0, true, "kivunpack: \"victim\" cannot be written: Input/output error; removed\n"},
  };
  for (const failure& row : rows) {
    SCOPED_TRACE(row.label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    failing_host host;
    host.failing_name = "victim";
    host.failing_after = row.failing_after;
    host.close_fails = row.close_fails;
    const std::string out = (dir / "out").string();
    const std::string in = (dir / "a.kiv").string();
    EXPECT_EQ(kivunpack::run_kivunpack(host, {"-d", out, in}), 1);
    EXPECT_EQ(host.errors, row.errors);
    EXPECT_EQ(tree_picture(dir / "out"), (std::map<std::string, std::string>{{"first", "1"}, {"last", "3"}}));
  }
}

}  // namespace
