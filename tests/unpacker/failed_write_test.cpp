// SPDX-License-Identifier: MIT
// Extraction on a host that forwards to the real one but fails where it is
// told: a write that the disk refuses, a close that reports a late error.
// The file cut short is removed, never left under its name, and the rest
// of the archive is still extracted. Writers call the host side by side.
#include "file_bytes.h"
#include "forwarding_host.h"
#include "platform.h"
#include "run.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

struct failing_host final : forwarding_host {
  std::string failing_name;       // the file whose writes fail
  std::size_t failing_after = 0;  // bytes that still go through
  bool close_fails = false;       // its close fails instead
  std::size_t read_fails_at = 0;  // where reading the archive fails, when not 0

  long read_archive(int archive, unsigned char* to, std::size_t count) override {
    if (read_fails_at != 0 && archive_read + count > read_fails_at) count = read_fails_at - archive_read;
    if (read_fails_at != 0 && count == 0) {
      errno = EIO;
      return -1;
    }
    const long got = real.read_archive(archive, to, count);
    if (got > 0) archive_read += static_cast<std::size_t>(got);
    return got;
  }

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
  int close_file(int file) override {
    const int error = real.close_file(file);
    if (file != failing_handle) return error;
    failing_handle = -1;  // the number will be given out again
    return close_fails ? EIO : error;
  }

 private:
  std::atomic<int> failing_handle{-1};
  std::size_t written = 0;
  std::size_t archive_read = 0;
};

struct failure {
  std::string label;
  std::size_t victim_size;
  std::size_t failing_after;
  bool close_fails;
  std::size_t read_fails_at;  // inside the victim, from its contents' start
  std::string errors;
  std::map<std::string, std::string> extracted;
};

TEST(FailedWrites, TheFileCutShortIsRemovedAndTheRestExtracted) {
  // Large enough to be written in more than one piece, by the reader; and
  // small enough for a writer to make it at once.
  constexpr std::size_t big = 3'000'000;
  constexpr std::size_t small = 100'000;
  const std::map<std::string, std::string> both = {{"first", "1"}, {"last", "3"}};
  const failure rows[] = {
      {"the first write fails", big, 0, false, 0,
       "kivunpack: \"victim\" cannot be written: No space left on device; removed\n", both},
      {"a later write fails", big, 1'500'000, false, 0,
       "kivunpack: \"victim\" cannot be written: No space left on device; removed\n", both},
      {"the close fails", big, 0, true, 0, "kivunpack: \"victim\" cannot be written: Input/output error; removed\n",
       both},
      {"the archive cannot be read further",
       big,
       0,
       true,
       2'000'000,
       "kivunpack: \"victim\" cannot be read from the archive: Input/output error; removed\n",
       {{"first", "1"}}},
      {"a small file's write fails", small, 50'000, false, 0,
       "kivunpack: \"victim\" cannot be written: No space left on device; removed\n", both},
      {"a small file's close fails", small, 0, true, 0,
       "kivunpack: \"victim\" cannot be written: Input/output error; removed\n", both},
      {"the archive cannot be read inside a small file",
       small,
       0,
       false,
       50'000,
       "kivunpack: \"victim\" cannot be read from the archive: Input/output error; removed\n",
       {{"first", "1"}}},
  };
  for (const failure& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string victim(row.victim_size, 'v');
    const std::string archive = archive_start() + file_record("first", "1") + file_record("victim", victim) +
                                file_record("last", "3") + archive_end;
    const std::size_t read_fails_at = row.read_fails_at != 0 ? archive.find(victim) + row.read_fails_at : 0;
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    failing_host host;
    host.failing_name = "victim";
    host.failing_after = row.failing_after;
    host.close_fails = row.close_fails;
    host.read_fails_at = read_fails_at;
    const std::string out = (dir / "out").string();
    const std::string in = (dir / "a.kiv").string();
    EXPECT_EQ(kivunpack::run_kivunpack(host, {"-d", out, in}), 1);
    const std::string read_error =
        "kivunpack: cannot read " + in + " at offset " + std::to_string(read_fails_at) + ": Input/output error\n";
    EXPECT_EQ(host.errors, row.errors + (read_fails_at != 0 ? read_error : ""));
    EXPECT_EQ(tree_picture(dir / "out"), row.extracted);
  }
}

}  // namespace
