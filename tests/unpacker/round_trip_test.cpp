// SPDX-License-Identifier: MIT
// A tree packed by the real kivpack and extracted by kivunpack, from the
// archive file and through a pipe: every file comes back with its bytes,
// its modification time and its mode.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void set_time(const fs::path& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void make_file(const fs::path& path, const std::string& contents, mode_t mode, std::time_t seconds) {
  write_file_bytes(path, contents);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  set_time(path, seconds);
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

// Per file below `root`: its mode bits, less those of `mask`, and its
// modification time.
std::map<std::string, std::string> file_details(const fs::path& root, mode_t mask = 0) {
  std::map<std::string, std::string> details;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (entry.is_directory() || lstat(entry.path().c_str(), &st) != 0) continue;
    details[entry.path().lexically_relative(root).string()] =
        std::to_string(st.st_mode & 07777 & ~mask) + " " + std::to_string(st.st_mtim.tv_sec);
  }
  return details;
}

constexpr std::time_t now_even = 1'800'000'000;  // kept times must be even seconds
constexpr std::time_t in_1990 = 645'445'230;     // 1990-06-15 10:20:30 UTC

TEST(RoundTrip, EveryFileComesBackWithItsBytesTimeAndMode) {
  temporary_directory tree;
  fs::create_directories(tree / "a" / "b" / "c");
  fs::create_directory(tree / "empty");
  make_file(tree / "top.txt", "top", 0644, now_even);
  make_file(tree / ".profile", "dot file", 0644, now_even);
  make_file(tree / "a" / "locked.txt", "read only", 0444, now_even);
  make_file(tree / "a" / "b" / "old.txt", "from 1990", 0644, in_1990);
  make_file(tree / "a" / "b" / "c" / "large.bin", pattern(3'000'000), 0644, now_even);
  make_file(tree / "a" / "b" / "c" / "zero", "", 0644, now_even);

  tool_options kivpack;
  kivpack.program = KIVPACK_PATH;
  const tool_run pack = run_tool(tree.path, {}, kivpack);
  ASSERT_EQ(pack.status, 0) << pack.output;
  temporary_directory work;
  fs::rename(tree / "output.kiv", work / "tree.kiv");

  const tool_run from_file = run_tool(work.path, {"-d", "from_file", "tree.kiv"});
  EXPECT_EQ(from_file.status, 0) << from_file.errors;
  EXPECT_EQ(from_file.errors, "");
  tool_options shell;
  shell.program = "/bin/sh";
  const tool_command kivunpack = command_for_tool(TOOL_PATH);
  std::vector<std::string> pipe_words = {"-c", "cat tree.kiv | \"$0\" \"$@\" -d from_pipe -", kivunpack.program};
  pipe_words.insert(pipe_words.end(), kivunpack.arguments.begin(), kivunpack.arguments.end());
  const tool_run from_pipe = run_tool(work.path, pipe_words, shell);
  EXPECT_EQ(from_pipe.status, 0) << from_pipe.errors;
  EXPECT_EQ(from_pipe.output, from_file.output);
  // The directory joined to its option; a umask that takes the group's and
  // others' bits, where a read-only file is 0400 (under 022 a mode that
  // ignored the umask would give the same 0444).
  tool_options private_mask;
  private_mask.umask = 077;
  const tool_run private_copy = run_tool(work.path, {"-dprivate", "tree.kiv"}, private_mask);
  EXPECT_EQ(private_copy.status, 0) << private_copy.errors;

  for (const auto& [copy, mask] : {std::pair{"from_file", 022}, {"from_pipe", 022}, {"private", 077}}) {
    SCOPED_TRACE(copy);
    // Windows has no umask: Wine gives its files the modes of its own.
    if (mask == 077 && windows_tools_under_test()) continue;
    EXPECT_EQ(tree_picture(work / copy), tree_picture(tree.path));
    EXPECT_EQ(file_details(work / copy), file_details(tree.path, static_cast<mode_t>(mask)));
  }
}

}  // namespace
