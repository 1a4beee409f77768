// SPDX-License-Identifier: MIT
// A power cut just after a run, on a real XFS image on a loop device: XFS,
// unlike ext4, does not write a renamed file's data before the rename of its
// own accord, so there only kivpack's own syncs keep output.kiv whole.
#include "child_process.h"
#include "kiv_reader.h"
#include "test_tree.h"
#include "tool_launcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

namespace fs = std::filesystem;
using path_map = std::map<std::string, std::string>;

namespace kivpack {
namespace {

// Where the host keeps a program, root's own folders included; "" for nowhere.
std::string program_path(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (access((folder + name).c_str(), X_OK) == 0) return folder + name;
  return "";
}

// Why the host cannot run the power cut, or "".
std::string missing_for_power_cut() {
  if (geteuid() != 0) return "needs root to mount an image";
  if (access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
  if (program_path("unshare").empty()) return "no unshare (util-linux) for a mount namespace";
  if (program_path("mkfs.xfs").empty() || program_path("xfs_io").empty()) return "no mkfs.xfs and xfs_io (xfsprogs)";
  return "";
}

// The trees: a small one for the older archive, and 50 files of 1 MiB in
// its place for the new one, whose data would still be in memory at the cut.
path_map make_trees(const fs::path& work) {
  fs::create_directories(work / "old");
  write_file_bytes(work / "old" / "a.txt", "the older tree");
  fs::create_directories(work / "new" / "data");
  path_map archived = {{"data/", ""}};
  for (int i = 0; i < 50; ++i) {
    const std::string name = "data/part" + std::to_string(i) + ".bin";
    archived[name] = pattern(1u << 20, i);
    write_file_bytes(work / "new" / name, archived[name]);
  }
  return archived;
}

// Once kivpack has ended with status 0, output.kiv is the new archive, whole,
// on the disk: with a sync of the log by another program after the run, and
// without any.
TEST(PowerCut, AfterARunOutputKivIsTheNewArchiveWhole) {
  SKIP_UNLESS_POSIX_TOOL("the rename's sync, cut short on an XFS image in a mount namespace of its own");
  if (const std::string missing = missing_for_power_cut(); !missing.empty()) GTEST_SKIP() << missing;
  for (const char* unrelated_sync : {"yes", "no"}) {
    SCOPED_TRACE(std::string("an unrelated fsync after the run: ") + unrelated_sync);
    temporary_directory work;
    const path_map archived = make_trees(work.path);
    child_options child;
    child.program = program_path("unshare");
    child.directory = work.path.string();
    child.arguments = {"--mount",          "bash",    TEST_SOURCE_DIR "/power_cut_after_run.sh",
                       work.path.string(), TOOL_PATH, unrelated_sync};

    const child_run run = run_child(child);

    if (run.end.exit_status == 77) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.end.exit_status, 0) << run.output;
    const kiv_archive after = read_kiv(read_file_bytes(work / "after.kiv"));
    EXPECT_EQ(after.fault, "");
    EXPECT_EQ(archived_paths(after), archived);
  }
}

}  // namespace
}  // namespace kivpack
