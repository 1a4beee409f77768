// SPDX-License-Identifier: MIT
// The same archive extracted by the Linux build and by kivunpack.exe under
// Wine: the two trees hold the same names and bytes, the same times and
// the same read-only files, in UTC and in another zone.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// 10:20:30 on 15 June 1990, and 23:59:58 on 31 December 2107.
constexpr kiv::packed_stamp in_1990{(10 << 11) | (20 << 5) | 15, (10 << 9) | (6 << 5) | 15};
constexpr kiv::packed_stamp last_moment{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};

// Per file: its modification time and whether its owner may write it.
std::map<std::string, std::string> stamps(const fs::path& root) {
  std::map<std::string, std::string> details;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (entry.is_directory() || lstat(entry.path().c_str(), &st) != 0) continue;
    details[entry.path().lexically_relative(root).string()] =
        std::to_string(st.st_mtim.tv_sec) + ((st.st_mode & S_IWUSR) != 0 ? " writable" : " read-only");
  }
  return details;
}

TEST(WindowsAgreement, BothBuildsMakeTheSameTree) {
  SKIP_UNLESS_WINDOWS_TOOL("compares kivunpack.exe with the Linux build's kivunpack");
  std::string large(300'000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
  const std::string archive =
      archive_start() + file_record("README.TXT", "read me\r\n", 0x21) + directory_start("DOCS") +
      file_record("GUIDE.TXT", "guide", 0x20, in_1990) + directory_start("IMG") + directory_end +
      file_record("LATE.DAT", "late", 0x20, last_moment) + directory_end + file_record("CAF\x82.TXT", "cafe", 0x22) +
      file_record("DATA.BIN", large, 0x24) + archive_end;
  for (const char* zone : {"TZ=UTC", "TZ=XYZ-3"}) {
    SCOPED_TRACE(zone);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    tool_options linux_build;
    linux_build.as_built = true;
    linux_build.environment = {zone};
    tool_options windows_build;
    windows_build.environment = {zone};
    const tool_run on_linux = run_tool(dir.path, {"-q", "-O", "CP437", "-d", "linux", "a.kiv"}, linux_build);
    const tool_run on_windows = run_tool(dir.path, {"-q", "-O", "CP437", "-d", "windows", "a.kiv"}, windows_build);
    ASSERT_EQ(on_linux.status, 0) << on_linux.errors;
    ASSERT_EQ(on_windows.status, 0) << on_windows.errors;
    EXPECT_EQ(tree_picture(dir / "windows"), tree_picture(dir / "linux"));
    EXPECT_EQ(stamps(dir / "windows"), stamps(dir / "linux"));
  }
}

}  // namespace
