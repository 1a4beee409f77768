// SPDX-License-Identifier: MIT
// The Windows host itself, under Wine: what extraction leaves on a file
// that the system's own calls can see, its read-only, hidden and system
// attributes and its last-write time. (Built for Windows only.)
#include "forwarding_host.h"
#include "posix_io.h"
#include "run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string u16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Appended piece by piece: g++ 12 at -O3 sees a false overlap in a chain
// of joined temporaries.
std::string field(const std::string& text) {
  std::string bytes = u16(static_cast<unsigned>(text.size()));
  bytes += text;
  return bytes;
}

// A file record of a time and date in the packed layouts.
std::string file_record(const std::string& name, const std::string& contents, unsigned attribute, unsigned time,
                        unsigned date) {
  std::string record = "\x64";
  record += field(name);
  record += static_cast<char>(attribute);
  record += u16(time);
  record += u16(date);
  const auto size = static_cast<std::uint32_t>(contents.size());
  for (int i = 0; i < 4; ++i) record += static_cast<char>(size >> (8 * i));
  record += contents;
  return record;
}

// A directory of the test's own, removed with what it holds, attributes and all.
struct scratch_directory {
  scratch_directory() {
    unsigned char random[8] = {};
    EXPECT_EQ(common::fill_random(random, sizeof random), 0);
    std::string name = "kivunpack-test-";
    for (const unsigned char byte : random) name += static_cast<char>('a' + byte % 26);
    path = fs::temp_directory_path() / name;
    fs::create_directory(path);
  }
  ~scratch_directory() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, ignored))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(WindowsHost, AttributesAndTimeReachTheFile) {
  scratch_directory dir;
  // 12:00:00 on 1 January 2001, in UTC (TZ below).
  std::string archive("KIV\0\0", 5);
  archive += field("note");
  archive += '\x02';
  archive += field("");
  archive += file_record("ALL.SYS", "all", 0x27, 0x6000, 0x2A21);
  archive += file_record("PLAIN.TXT", "plain", 0x20, 0x6000, 0x2A21);
  archive += '\xFF';
  std::ofstream(dir.path / "a.kiv", std::ios::binary) << archive;
  ASSERT_EQ(_putenv("TZ=UTC"), 0);
  _tzset();
  forwarding_host host;
  const std::string out = (dir.path / "out").string();
  ASSERT_EQ(kivunpack::run_kivunpack(host, {"-q", "-d", out, (dir.path / "a.kiv").string()}), 0) << host.errors;

  WIN32_FILE_ATTRIBUTE_DATA all{};
  ASSERT_TRUE(GetFileAttributesExW((dir.path / "out" / "ALL.SYS").c_str(), GetFileExInfoStandard, &all));
  constexpr DWORD dos = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  EXPECT_EQ(all.dwFileAttributes & dos, dos);
  WIN32_FILE_ATTRIBUTE_DATA plain{};
  ASSERT_TRUE(GetFileAttributesExW((dir.path / "out" / "PLAIN.TXT").c_str(), GetFileExInfoStandard, &plain));
  EXPECT_EQ(plain.dwFileAttributes & dos, 0u);
  // 978350400 seconds after 1970, in ticks of 100 ns after 1601.
  const std::uint64_t ticks = (978350400ULL + 11644473600ULL) * 10000000ULL;
  for (const FILETIME& written : {all.ftLastWriteTime, plain.ftLastWriteTime}) {
    EXPECT_EQ((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime, ticks);
  }
}

}  // namespace
