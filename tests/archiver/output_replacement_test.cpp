// SPDX-License-Identifier: MIT
// The older output.kiv as a run meets it: kept when the starting directory
// cannot be read, never archived under any name or name scheme, beside
// temporaries that are never archived either, its permission bits passed
// on to the new one only where no other user can have had a hand in it (the
// new one is always the runner's own), and refused before the walk where
// the rename at the end would be refused.
#include "child_process.h"
#include "host_double.h"
#include "kiv_reader.h"
#include "test_tree.h"
#include "tool_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using path_map = std::map<std::string, std::string>;

namespace kivpack {
namespace {

const std::string previous_archive = "an older archive";

// Users that exist only as numbers, for the sticky directory's cases.
constexpr unsigned archive_owner = 12345;
constexpr unsigned stranger = 23456;
// The user nobody when the test runs as root, for whom permission bits
// count; otherwise the test's own user, for whom they count already.
constexpr unsigned unprivileged = ~0u;

std::string create_error(const char* reason) {
  return std::string("ERROR! Cannot create \"output.kiv\": ") + reason;
}

// How a run is to meet an older archive that it replaces.
enum class older_archive : std::uint8_t {
  passes_on,  // the new archive takes its read, write and execute bits
  ignored,    // the new archive has 0666 less the umask
};

struct output_case {
  const char* label;
  // Sets the case up in a tree of mode 755 that holds a.txt and an older
  // output.kiv of mode 644; gives why the host cannot have it, or "".
  std::string (*plant)(const fs::path& tree);
  std::optional<unsigned> user;  // the user who runs kivpack, when not the test's
  bool short_names = false;
  std::vector<std::string> refused;  // the console after the banner, for a run that changes nothing
  path_map archived;                 // for a run that replaces output.kiv
  older_archive older = older_archive::passes_on;
};

// Every run of a case is made with this umask, so that a mode taken from
// an older archive stands apart from a mode the umask gave.
constexpr mode_t run_umask = 077;
struct umask_of_runs {
  mode_t saved = umask(run_umask);
  ~umask_of_runs() { umask(saved); }
};

// "", or why the step that setting a case up took failed.
std::string failed_unless(bool done, const char* step) {
  return done ? "" : std::string(step) + ": " + std::strerror(errno);
}

std::string owned_by(const fs::path& path, unsigned user) {
  return failed_unless(chown(path.c_str(), user, user) == 0, "chown");
}

// A directory like /tmp, owned by nobody, with an archive of someone else's in it.
std::string make_sticky(const fs::path& tree) {
  if (chmod(tree.c_str(), 01777) != 0) return failed_unless(false, "chmod");
  const std::string failed = owned_by(tree, nobody);
  return failed.empty() ? owned_by(tree / "output.kiv", archive_owner) : failed;
}

// Sets or clears one of the inode flags that chattr changes; false where
// the file system or the user may not.
bool set_inode_flag(const fs::path& path, int flag, bool on) {
  const int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  int flags = 0;
  bool set = ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  set = set && ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
  close(handle);
  return set;
}

// So that the tree can be removed.
void clear_inode_flags(const fs::path& tree) {
  for (const fs::path& path : {tree, tree / "output.kiv"}) {
    if (!fs::exists(path)) continue;
    set_inode_flag(path, FS_IMMUTABLE_FL, false);
    set_inode_flag(path, FS_APPEND_FL, false);
  }
}

std::string make_flagged(const fs::path& path, int flag) {
  return failed_unless(set_inode_flag(path, flag, true), "chattr");
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::optional<run_options> options_for(const output_case& c, const fs::path& tool) {
  run_options options;
  if (c.user) {
    const unsigned user = *c.user == unprivileged ? nobody : *c.user;
    if (*c.user != unprivileged || geteuid() == 0) {
      const std::optional<run_options> switched = as_user(tool, user);
      if (!switched) return std::nullopt;
      options = *switched;
    }
  }
  if (c.short_names) options.environment.push_back("LFN=n");
  return options;
}

// The user a case's run is made by.
uid_t runner_of(const output_case& c) {
  if (!c.user) return geteuid();
  return *c.user != unprivileged ? *c.user : geteuid() == 0 ? nobody : geteuid();
}

// The group a case's run is made with: a user other than the test's is
// run with the group of the same number.
gid_t group_of(const output_case& c) {
  return c.user && *c.user != unprivileged ? *c.user : getegid();
}

// The bits a case's new archive must have: those of the older archive the
// case leaves at output.kiv where it passes them on, else 0666 less the umask.
mode_t final_bits_of(const output_case& c, const fs::path& tree) {
  struct stat old {};
  const bool passed_on = c.older == older_archive::passes_on && lstat((tree / "output.kiv").c_str(), &old) == 0;
  return passed_on ? old.st_mode & 0777 : 0666 & ~run_umask;
}

// What a run that replaces output.kiv must leave: the archive of the case,
// the runner's own, root's too, with its final bits. A second run holds the
// same: the first one's archive is not in it, and the short names do not
// move.
void expect_replaced(const output_case& c, const fs::path& tree, const run_options& options, const run_result& run,
                     mode_t final_bits) {
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_kiv(run.archive).fault, "");
  EXPECT_EQ(archived_paths(read_kiv(run.archive)), c.archived);
  struct stat now;
  ASSERT_EQ(lstat((tree / "output.kiv").c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, final_bits);
  EXPECT_EQ(now.st_uid, runner_of(c));
  EXPECT_EQ(now.st_gid, group_of(c));
  const run_result again = run_kivpack(tree, options);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(archived_paths(read_kiv(again.archive)), c.archived);
}

// The tree as it is, read also where a case took its read bits away.
path_map snapshot_of(const fs::path& tree) {
  const mode_t planted = mode_of(tree);
  if ((planted & 0444) == 0444) return directory_snapshot(tree);
  EXPECT_EQ(chmod(tree.c_str(), planted | 0444), 0);
  const path_map snapshot = directory_snapshot(tree);
  EXPECT_EQ(chmod(tree.c_str(), planted), 0);
  return snapshot;
}

// Runs every case; the names of those the host cannot set up, with why.
std::vector<std::string> run_cases(const std::vector<output_case>& cases) {
  std::vector<std::string> skipped;
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tool;
    temporary_directory tree;
    write_file_bytes(tree / "a.txt", "a");
    write_file_bytes(tree / "output.kiv", previous_archive);
    EXPECT_EQ(chmod((tree / "output.kiv").c_str(), 0644), 0);
    EXPECT_EQ(chmod(tree.path.c_str(), 0755), 0);
    const std::string missing = c.plant(tree.path);
    const std::optional<run_options> options = options_for(c, tool.path);
    if (!missing.empty() || !options) {
      skipped.push_back(std::string(c.label) + ": " + (missing.empty() ? "cannot run as another user" : missing));
      clear_inode_flags(tree.path);
      continue;
    }
    const mode_t final_bits = final_bits_of(c, tree.path);
    const path_map before = snapshot_of(tree.path);
    const umask_of_runs mask;

    const run_result run = run_kivpack(tree.path, *options);

    clear_inode_flags(tree.path);
    EXPECT_EQ(chmod(tree.path.c_str(), mode_of(tree.path) | 0444), 0);  // the test may read and remove it
    if (c.refused.empty()) {
      expect_replaced(c, tree.path, *options, run, final_bits);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, console_of(run, c.refused));
    EXPECT_EQ(directory_snapshot(tree.path), before);
  }
  return skipped;
}

void report_skipped(const std::vector<std::string>& skipped) {
  if (skipped.empty() || ::testing::Test::HasFailure()) return;
  std::string reasons;
  for (const std::string& reason : skipped) reasons += "\n  " + reason;
  GTEST_SKIP() << "cases the host cannot set up:" << reasons;
}

TEST(OutputReplacement, WhatAnyUserMeets) {
  SKIP_UNLESS_POSIX_TOOL("owners and permission bits");
  const std::vector<output_case> cases = {
      {"a starting directory that cannot be read",
       [](const fs::path& tree) { return failed_unless(chmod(tree.c_str(), 0333) == 0, "chmod"); },
       unprivileged,
       false,
       {"Adding current directory...", "ERROR! Cannot read directory \".\": " + std::string(std::strerror(EACCES))},
       {}},
      {"temporaries of killed runs, and links of their form",
       [](const fs::path& tree) {
         write_file_bytes(tree / ".output.kiv-0123456789abcdef", "half an archive");
         fs::create_symlink("a.txt", tree / ".output.kiv-fedcba9876543210");
         fs::create_symlink("nowhere", tree / ".output.kiv-00000000deadbeef");
         // Names of the user's own that only look alike are archived.
         write_file_bytes(tree / ".output.kiv-notes", "notes");
         write_file_bytes(tree / ".output.kiv-0123456789ABCDEF", "upper");
         write_file_bytes(tree / ".output.kiv-0123456789abcde", "short");
         // Only the starting directory's own names are the archive's.
         fs::create_directories(tree / "sub" / "output.kiv");
         write_file_bytes(tree / "sub" / "output.kiv" / "notes.txt", "notes below");
         write_file_bytes(tree / "sub" / ".output.kiv-0123456789abcdef", "below");
         return std::string();
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"},
        {".output.kiv-notes", "notes"},
        {".output.kiv-0123456789ABCDEF", "upper"},
        {".output.kiv-0123456789abcde", "short"},
        {"sub/", ""},
        {"sub/output.kiv/", ""},
        {"sub/output.kiv/notes.txt", "notes below"},
        {"sub/.output.kiv-0123456789abcdef", "below"}}},
      {"short names, with Output.kiv and a temporary beside the older archive",
       [](const fs::path& tree) {
         write_file_bytes(tree / "Output.kiv", "left out by its name");
         write_file_bytes(tree / ".output.kiv-0123456789abcdef", "half an archive");
         write_file_bytes(tree / "Long file name.txt", "long");
         return std::string();
       },
       std::nullopt,
       true,
       {},
       {{"A.TXT", "a"}, {"LONGFI~1.TXT", "long"}}},
      {"the runner's own older archive, in the runner's directory closed to others",
       [](const fs::path& tree) { return failed_unless(chmod((tree / "output.kiv").c_str(), 0640) == 0, "chmod"); },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}}},
      // Its other name is in a directory that the walk leaves out.
      {"the runner's own older archive with a second name",
       [](const fs::path& tree) {
         fs::create_directory(tree / ".elsewhere");
         if (chmod((tree / "output.kiv").c_str(), 0640) != 0) return failed_unless(false, "chmod");
         return failed_unless(link((tree / "output.kiv").c_str(), (tree / ".elsewhere/second.kiv").c_str()) == 0,
                              "link");
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"the runner's own older archive, in a directory its group may write",
       [](const fs::path& tree) {
         if (chmod((tree / "output.kiv").c_str(), 0640) != 0) return failed_unless(false, "chmod");
         return failed_unless(chmod(tree.c_str(), 0775) == 0, "chmod");
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"no older archive",
       [](const fs::path& tree) { return failed_unless(fs::remove(tree / "output.kiv"), "remove"); },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}}},
  };
  report_skipped(run_cases(cases));
}

TEST(OutputReplacement, WhatRootMeets) {
  SKIP_UNLESS_POSIX_TOOL("owners and permission bits");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users and to set inode flags";
  const std::vector<output_case> cases = {
      {"a sticky directory: another user's archive, run by a third",
       make_sticky,
       stranger,
       false,
       {create_error("it belongs to another user")},
       {}},
      {"a sticky directory: another user's archive, refused to root too",
       make_sticky,
       std::nullopt,
       false,
       {create_error("it belongs to another user")},
       {}},
      {"a sticky directory: another user's archive, refused to the directory's owner",
       make_sticky,
       nobody,
       false,
       {create_error("it belongs to another user")},
       {}},
      {"a sticky directory: the archive replaced by its owner",
       make_sticky,
       archive_owner,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"a sticky directory: the directory owner's archive, replaced by root",
       [](const fs::path& tree) {
         const std::string failed = make_sticky(tree);
         return failed.empty() ? owned_by(tree / "output.kiv", nobody) : failed;
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      // As the kernel's fs.protected_regular refuses it: the group's write
      // bit opens the directory as the world's does.
      {"a sticky directory that its group may write: another user's archive, refused to root",
       [](const fs::path& tree) {
         const std::string failed = make_sticky(tree);
         if (!failed.empty()) return failed;
         if (chown(tree.c_str(), nobody, stranger) != 0) return failed_unless(false, "chown");
         return failed_unless(chmod(tree.c_str(), 01770) == 0, "chmod");
       },
       std::nullopt,
       false,
       {create_error("it belongs to another user")},
       {}},
      {"an immutable older archive",
       [](const fs::path& tree) { return make_flagged(tree / "output.kiv", FS_IMMUTABLE_FL); },
       std::nullopt,
       false,
       {create_error("it is immutable")},
       {}},
      {"an append-only older archive",
       [](const fs::path& tree) { return make_flagged(tree / "output.kiv", FS_APPEND_FL); },
       std::nullopt,
       false,
       {create_error("it is immutable")},
       {}},
      // No name can be renamed away in it, not even the new archive's own.
      {"an append-only starting directory",
       [](const fs::path& tree) { return make_flagged(tree, FS_APPEND_FL); },
       std::nullopt,
       false,
       {create_error(std::strerror(EPERM))},
       {}},
  };
  report_skipped(run_cases(cases));
}

// A file of root's in the tree, with its group and mode.
std::string make_root_file(const fs::path& path, unsigned group, mode_t mode, const std::string& contents) {
  write_file_bytes(path, contents);
  if (chown(path.c_str(), 0, group) != 0) return failed_unless(false, "chown");
  return failed_unless(chmod(path.c_str(), mode) == 0, "chmod");
}

// Another user moves a file of root's onto output.kiv, as `mv -f` does.
std::string move_root_file_onto_output(const fs::path& tree) {
  const std::string failed = make_root_file(tree / "README.txt", 0, 0644, "readme");
  return failed.empty()
             ? failed_unless(rename((tree / "README.txt").c_str(), (tree / "output.kiv").c_str()) == 0, "rename")
             : failed;
}

std::string failed_in_turn(const std::vector<std::string>& steps) {
  for (const std::string& failed : steps)
    if (!failed.empty()) return failed;
  return "";
}

// The new archive is always the runner's own, and takes the older
// archive's bits only where no other user can have had a hand in that
// file or its place. Each case is a trap that another user may set for
// root's private files, or a file of another user's that a runner replaces.
TEST(OutputReplacement, TheArchiveIsTheRunnersAndTakesNoBitsAnotherUserCouldHaveSet) {
  SKIP_UNLESS_POSIX_TOOL("owners and permission bits");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant other users' files and to run kivpack as another user";
  const std::vector<output_case> cases = {
      // fs.protected_hardlinks lets a user link a file they may write; the
      // file's other name is in a directory that the walk leaves out.
      {"a hard link at output.kiv to a root file of mode 0660, of another user's group, in a sticky directory",
       [](const fs::path& tree) {
         fs::create_directory(tree / ".elsewhere");
         const fs::path root_file = tree / ".elsewhere/root-file";
         return failed_in_turn({failed_unless(chmod(tree.c_str(), 01777) == 0, "chmod"),
                                failed_unless(fs::remove(tree / "output.kiv"), "remove"),
                                make_root_file(root_file, stranger, 0660, "root's own"),
                                failed_unless(link(root_file.c_str(), (tree / "output.kiv").c_str()) == 0, "link")});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"a root file of mode 0644 moved onto output.kiv in a world-writable directory",
       [](const fs::path& tree) {
         return failed_in_turn(
             {failed_unless(chmod(tree.c_str(), 0777) == 0, "chmod"), move_root_file_onto_output(tree)});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"a root file of mode 0644 moved onto output.kiv by the owner of the directory, closed to others",
       [](const fs::path& tree) {
         return failed_in_turn({owned_by(tree, nobody), move_root_file_onto_output(tree)});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      // Links are followed: root's file goes into the archive, which stays root's.
      {"the directory owner's empty output.kiv open to all, beside a link to a root-only file",
       [](const fs::path& tree) {
         write_file_bytes(tree / "output.kiv", "");
         fs::create_symlink("root-only.txt", tree / "secret");
         return failed_in_turn({owned_by(tree, nobody), owned_by(tree / "output.kiv", nobody),
                                failed_unless(chmod((tree / "output.kiv").c_str(), 0666) == 0, "chmod"),
                                make_root_file(tree / "root-only.txt", 0, 0600, "root only")});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}, {"root-only.txt", "root only"}, {"secret", "root only"}},
       older_archive::ignored},
      {"root's own archive in a sticky directory of mode 1770",
       [](const fs::path& tree) {
         return failed_in_turn({failed_unless(chown(tree.c_str(), 0, stranger) == 0, "chown"),
                                failed_unless(chmod(tree.c_str(), 01770) == 0, "chmod"),
                                failed_unless(chmod((tree / "output.kiv").c_str(), 0640) == 0, "chmod")});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"another user's older archive, open to all, in root's directory",
       [](const fs::path& tree) {
         return failed_in_turn({failed_unless(chmod((tree / "output.kiv").c_str(), 0666) == 0, "chmod"),
                                owned_by(tree / "output.kiv", nobody)});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"the directory owner's archive, replaced by root",
       [](const fs::path& tree) {
         return failed_in_turn({failed_unless(chmod((tree / "output.kiv").c_str(), 0640) == 0, "chmod"),
                                owned_by(tree, nobody), owned_by(tree / "output.kiv", nobody)});
       },
       std::nullopt,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
      {"the directory owner's archive, replaced by another user",
       [](const fs::path& tree) {
         return failed_in_turn({failed_unless(chmod((tree / "output.kiv").c_str(), 0640) == 0, "chmod"),
                                failed_unless(chmod(tree.c_str(), 0777) == 0, "chmod"), owned_by(tree, nobody),
                                owned_by(tree / "output.kiv", nobody)});
       },
       stranger,
       false,
       {},
       {{"a.txt", "a"}},
       older_archive::ignored},
  };
  report_skipped(run_cases(cases));
}

// Where the file system cannot make unnamed files: the name the archive
// has while it is made, once per run.
std::vector<std::string> temporaries_seen(const fs::path& tree, int runs) {
  std::vector<std::string> seen;
  for (int run = 0; run < runs; ++run) {
    host_double host;
    host.real_archive = true;
    host.naming = aside_naming::named;
    host.before_open_file = [&](int) {
      for (const std::string& name : tool_listing_order(tree))
        if (name.starts_with(".output")) seen.push_back(name);
    };
    EXPECT_EQ(run_in_tree(tree, host, {}), 0) << host.console;
  }
  return seen;
}

TEST(OutputReplacement, WithoutUnnamedFilesTheTemporaryNameIsRandomAndNothingIsLeft) {
  temporary_directory tree;
  write_file_bytes(tree / "a.txt", "a");
  write_file_bytes(tree / "output.kiv", previous_archive);
  ASSERT_EQ(chmod((tree / "output.kiv").c_str(), 0600), 0);

  const std::vector<std::string> seen = temporaries_seen(tree.path, 2);

  ASSERT_EQ(seen.size(), 2u);
  for (const std::string& name : seen) {
    const std::string digits = name.substr(std::string_view(".output.kiv-").size());
    EXPECT_TRUE(name.starts_with(".output.kiv-") && digits.size() == 16 &&
                digits.find_first_not_of("0123456789abcdef") == std::string::npos)
        << name;
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(tool_listing_order(tree.path), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(mode_of(tree / "output.kiv"), 0600u);
  EXPECT_EQ(archived_paths(read_kiv(read_file_bytes(tree / "output.kiv"))), (path_map{{"a.txt", "a"}}));
}

// Another user's file put at output.kiv while the walk is under way, in
// place of the older archive or where there was none, passes nothing on;
// the archive is this user's alone while it is made.
TEST(OutputReplacement, PermissionsComeOnlyFromTheFileLookedAtBeforeTheWalk) {
  struct planted_case {
    const char* label;
    aside_naming naming;
    bool older;  // an older archive of the test's own, of mode 644, stands there before the run
  };
  const planted_case cases[] = {
      {"a file put where there was none, unnamed archive", aside_naming::unnamed_where_possible, false},
      {"the older archive replaced by another file, named temporary", aside_naming::named, true},
  };
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "a.txt", "a");
    if (c.older) {
      write_file_bytes(tree / "output.kiv", previous_archive);
      ASSERT_EQ(chmod((tree / "output.kiv").c_str(), 0644), 0);
    }
    host_double host;
    host.real_archive = true;
    host.naming = c.naming;
    mode_t unfinished = 0;
    host.before_open_file = [&](int) {
      struct stat st;
      ASSERT_EQ(fstat(host.archive_handle, &st), 0);
      unfinished = st.st_mode & 07777;
      fs::remove(tree / "output.kiv");
      write_file_bytes(tree / "output.kiv", "planted");
      ASSERT_EQ(chmod((tree / "output.kiv").c_str(), 0666), 0);
      if (geteuid() == 0) {
        ASSERT_EQ(owned_by(tree / "output.kiv", nobody), "");
      }
    };
    const umask_of_runs mask;

    EXPECT_EQ(run_in_tree(tree.path, host, {}), 0) << host.console;

    EXPECT_EQ(unfinished, 0600u);
    struct stat now;
    ASSERT_EQ(lstat((tree / "output.kiv").c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0666 & ~run_umask);
    EXPECT_EQ(now.st_uid, geteuid());
    EXPECT_EQ(archived_paths(read_kiv(read_file_bytes(tree / "output.kiv"))), (path_map{{"a.txt", "a"}}));
    EXPECT_EQ(tool_listing_order(tree.path), std::vector<std::string>{"a.txt"});
  }
}

// When an ending signal comes: raised by the double just before the archive
// is put in place or just after, or sent by the test once the summary is
// held up in a write to a full pipe that nobody reads.
enum class signal_moment : std::uint8_t { before_rename, after_rename, blocked_summary };

// Tells `blocked` by one byte, then blocks in a write to a full pipe, as a
// summary does on a console pipe that nobody reads.
void block_in_full_pipe(int blocked) {
  const pipe_ends full = open_pipe();
  const char chunk[4096] = {};
  if (fcntl(full.write, F_SETFL, O_NONBLOCK) != 0) _exit(127);
  while (write(full.write, chunk, sizeof chunk) > 0) {
  }
  if (fcntl(full.write, F_SETFL, 0) != 0 || write(blocked, "b", 1) != 1) _exit(127);
  _exit(write(full.write, chunk, sizeof chunk) < 0 ? 127 : 126);  // blocks until the signal comes
}

// A whole run in a process of its own, which takes the ending signals as
// kivpack does, on the double with the real archive, and `signal_number`
// at `moment`.
child_run run_signalled_at_finish(const fs::path& tree, aside_naming naming, signal_moment moment, int signal_number) {
  const pipe_ends console = open_pipe();
  const pipe_ends blocked = open_pipe();
  const pid_t child = fork();
  if (child == 0) {
    alarm(15);  // a run that the signal does not end fails the test, by SIGALRM
    prepare_process();
    host_double host;
    host.real_archive = true;
    host.naming = naming;
    const auto raise_it = [signal_number] { raise(signal_number); };
    if (moment == signal_moment::before_rename) host.before_finish = raise_it;
    if (moment == signal_moment::after_rename) host.after_finish = raise_it;
    if (moment == signal_moment::blocked_summary)
      host.before_console_write = [&](std::string_view text) {
        if (text.find("files added") != std::string_view::npos) block_in_full_pipe(blocked.write);
      };
    const int status = run_in_tree(tree, host, {});
    const auto size = static_cast<ssize_t>(host.console.size());
    _exit(write(console.write, host.console.data(), host.console.size()) == size ? status : 127);
  }
  close(blocked.write);
  char byte = 0;
  if (moment == signal_moment::blocked_summary && read(blocked.read, &byte, 1) == 1) kill(child, signal_number);
  close(blocked.read);
  return collect_child(child, console);
}

// A signal before the rename ends the run by it with the older archive
// kept; once the archive is in place, whole and with its final bits, it
// ends the run at once with status 0, also where the summary cannot get out.
TEST(OutputReplacement, EndingSignalBeforeTheRenameKeepsTheOlderArchiveAndAfterItEndsTheRunWithStatusZero) {
  struct signal_case {
    const char* label;
    aside_naming naming;
    signal_moment moment;
    int signal_number;
  };
  const signal_case cases[] = {
      {"SIGINT before, unnamed archive", aside_naming::unnamed_where_possible, signal_moment::before_rename, SIGINT},
      {"SIGTERM before, named temporary", aside_naming::named, signal_moment::before_rename, SIGTERM},
      {"SIGTERM after, unnamed archive", aside_naming::unnamed_where_possible, signal_moment::after_rename, SIGTERM},
      {"SIGHUP after, named temporary", aside_naming::named, signal_moment::after_rename, SIGHUP},
      {"SIGTERM on a blocked summary, unnamed archive", aside_naming::unnamed_where_possible,
       signal_moment::blocked_summary, SIGTERM},
      {"SIGINT on a blocked summary, named temporary", aside_naming::named, signal_moment::blocked_summary, SIGINT},
      {"SIGHUP on a blocked summary, unnamed archive", aside_naming::unnamed_where_possible,
       signal_moment::blocked_summary, SIGHUP},
  };
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "a.txt", "a");
    write_file_bytes(tree / "output.kiv", previous_archive);
    ASSERT_EQ(chmod((tree / "output.kiv").c_str(), 0640), 0);
    const path_map before = directory_snapshot(tree.path);

    const child_run run = run_signalled_at_finish(tree.path, c.naming, c.moment, c.signal_number);

    if (c.moment == signal_moment::before_rename) {
      EXPECT_EQ(run.end.signal, c.signal_number);
      EXPECT_EQ(run.output.find("files added"), std::string::npos);
      EXPECT_EQ(directory_snapshot(tree.path), before);
      continue;
    }
    EXPECT_EQ(run.end.signal, 0);
    EXPECT_EQ(run.end.exit_status, 0);
    EXPECT_EQ(run.output, "");  // the double's console never got out
    EXPECT_EQ(mode_of(tree / "output.kiv"), 0640u);
    EXPECT_EQ(archived_paths(read_kiv(read_file_bytes(tree / "output.kiv"))), (path_map{{"a.txt", "a"}}));
    EXPECT_EQ(tool_listing_order(tree.path), std::vector<std::string>{"a.txt"});
  }
}

}  // namespace
}  // namespace kivpack
