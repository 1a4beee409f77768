// SPDX-License-Identifier: MIT
// kivpack run as a program where a tree, the name output.kiv or the run
// itself is set against it: planted links and special files, a run cut
// short by a full disk or a signal, listings that cannot be read, a tree
// deeper than any stack, and names that would be paths or drives on DOS.
#include "child_process.h"
#include "event_wait.h"
#include "kiv_reader.h"
#include "test_tree.h"
#include "tool_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using path_map = std::map<std::string, std::string>;

namespace kivpack {
namespace {

// Put into output.kiv before a run whose outcome for the old file matters. It is plain text and
// not a KIV archive, so a run that touched it would show in a comparison of the bytes.
const std::string previous_archive = "an older archive";

// Builds the one line a run prints when the output fails: "create" and "it is a directory" give
// ERROR! Cannot create "output.kiv": it is a directory. The s suffix makes the first part a
// std::string, without which two char pointers would be added.
std::string error_line(const char* what, const std::string& reason) {
  return "ERROR! Cannot "s + what + " \"output.kiv\": " + reason;
}

TEST(ArchiveOutput, UnsafeOutputIsRefusedAndNothingIsWritten) {
  struct refusal_case {
    const char* label;
    void (*plant)(const fs::path& tree, const fs::path& elsewhere);
    const char* reason;
    bool posix_only = true;  // links, FIFOs and sockets as Windows has none, or Wine shows none
  };
  const refusal_case cases[] = {
      {"a link to a file elsewhere",
       [](const fs::path& tree, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "victim", tree / "output.kiv");
       },
       "it is a symbolic link"},
      {"a link to a directory, a reparse point that Wine shows",
       [](const fs::path& tree, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, tree / "output.kiv");
       },
       "it is a symbolic link", false},
      {"a dangling link",
       [](const fs::path& tree, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "new", tree / "output.kiv");
       },
       "it is a symbolic link"},
      {"a link into a missing directory",
       [](const fs::path& tree, const fs::path&) { fs::create_symlink(tree / "missing" / "x", tree / "output.kiv"); },
       "it is a symbolic link"},
      {"a FIFO", [](const fs::path& tree, const fs::path&) { make_fifo(tree / "output.kiv"); },
       "it is a named pipe (FIFO)"},
      {"a directory", [](const fs::path& tree, const fs::path&) { fs::create_directory(tree / "output.kiv"); },
       "it is a directory", false},
      {"a socket", [](const fs::path& tree, const fs::path&) { make_socket(tree / "output.kiv"); }, "it is a socket"},
      {"a file its owner may not write, even for root",
       [](const fs::path& tree, const fs::path&) {
         write_file_bytes(tree / "output.kiv", previous_archive);
         fs::permissions(tree / "output.kiv", fs::perms::owner_read | fs::perms::group_read);
       },
       "it is read-only", false},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.posix_only && windows_tools_under_test()) continue;
    temporary_directory tree;
    temporary_directory elsewhere;
    write_file_bytes(tree / "a.txt", "a");
    write_file_bytes(elsewhere / "victim", "the victim's own");
    c.plant(tree.path, elsewhere.path);
    const path_map tree_before = directory_snapshot(tree.path);
    const path_map elsewhere_before = directory_snapshot(elsewhere.path);

    const run_result run = run_kivpack(tree.path);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, console_of(run, {error_line("create", c.reason)}));
    EXPECT_EQ(directory_snapshot(tree.path), tree_before);
    EXPECT_EQ(directory_snapshot(elsewhere.path), elsewhere_before);
  }
}

TEST(ArchiveOutput, FailedWriteKeepsThePreviousArchive) {
  SKIP_UNLESS_POSIX_TOOL("the disk fills up by a file size limit (RLIMIT_FSIZE)");
  struct full_case {
    const char* label;
    std::size_t file_size;
    unsigned long limit;  // 0: one byte short of the whole archive
  };
  const full_case cases[] = {
      {"fills up in the middle of a file", 1u << 20, 100000},
      {"fills up before the last buffer is out", 100, 50},
      {"one byte short of the whole archive", 5000, 0},
  };
  for (const full_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "data", pattern(c.file_size, 1));
    run_options options;
    options.file_size_limit = c.limit != 0 ? c.limit : run_kivpack(tree.path).archive.size() - 1;
    write_file_bytes(tree / "output.kiv", previous_archive);
    const path_map before = directory_snapshot(tree.path);

    const run_result run = run_kivpack(tree.path, options);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(last_line(run.output), error_line("write", std::strerror(EFBIG)));
    EXPECT_EQ(run.output.find("files added"), std::string::npos);
    EXPECT_LE(run.archive.size(), *options.file_size_limit);
    EXPECT_EQ(directory_snapshot(tree.path), before);
  }
}

TEST(ArchiveOutput, OlderArchiveUnderOtherNamesIsLeftOutWithAWarningAndAHardLinkKeepsItsContents) {
  temporary_directory tree;
  write_file_bytes(tree / "output.kiv", previous_archive);
  fs::create_hard_link(tree / "output.kiv", tree / "other-name.bin");
  fs::create_symlink("output.kiv", tree / "link.kiv");
  fs::create_directory(tree / "sub");
  fs::create_hard_link(tree / "output.kiv", tree / "sub" / "deeper.bin");
  std::vector<std::string> expected = {"Adding current directory..."};
  for (const std::string& name : tool_listing_order(tree.path)) {
    if (name == "sub")
      expected.insert(expected.end(),
                      {" Adding sub...", "WARNING! File \"deeper.bin\" is the archive being replaced!"});
    else
      expected.push_back("WARNING! File \"" + name + "\" is the archive being replaced!");
  }
  expected.push_back("0 files added, 1 directories added, total 1 entries.");

  const run_result run = run_kivpack(tree.path);

  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.output, console_of(run, expected));
  EXPECT_EQ(read_file_bytes(tree / "other-name.bin"), previous_archive);
  EXPECT_EQ(fs::hard_link_count(tree / "output.kiv"), 1u);
  EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"sub/", ""}}));
}

// Bytes the process has written so far, console and archive alike.
std::uint64_t bytes_written_by(int pid) {
  // The file holds pairs of a key and a number, which the loop reads in turn. The wchar figure
  // counts bytes handed to write calls, whether or not they have reached a disk. If the file
  // cannot be opened the loop ends at once and the result is 0.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

bool is_temporary_name(const std::string& name) {
  return name.starts_with(".output.kiv-");
}

// Runs with the shims preloaded (their paths joined by ":").
run_options preloaded(const std::string& shims) {
  // The sanitizers' runtime wants to be loaded first; the shims come before it.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  run_options options;
  options.environment = {"LD_PRELOAD=" + shims,
                         "ASAN_OPTIONS="s + (sanitizer_options ? sanitizer_options : "") + ":verify_asan_link_order=0"};
  return options;
}

// Runs as where the file system cannot make unnamed files, so that the
// archive has its temporary name from the start.
run_options without_unnamed_files() {
  return preloaded(NO_UNNAMED_FILES_SHIM_PATH);
}

// Runs with one of the last steps of putting the archive in place failing
// (see the shim), the archive made unnamed or with its temporary name.
run_options with_finish_fault(const char* fault, bool named) {
  run_options options = preloaded(FINISH_FAULT_SHIM_PATH + (named ? ":"s + NO_UNNAMED_FILES_SHIM_PATH : ""s));
  options.environment.push_back("FINISH_FAULT="s + fault);
  return options;
}

// A tree whose one file is large (and takes no room), beside an older
// archive; what the tree holds before a run.
path_map plant_big_file(const fs::path& tree) {
  write_file_bytes(tree / "sparse.bin", "");
  fs::resize_file(tree / "sparse.bin", 3ull << 30);  // takes no room; its archive would
  write_file_bytes(tree / "output.kiv", previous_archive);
  return directory_snapshot(tree);
}

// A run started there, once it is well inside the big file: the archive is
// under way.
started_run start_under_way(const fs::path& tree, const run_options& options) {
  const started_run started = start_kivpack(tree, options);
  EXPECT_TRUE(wait_until([&] { return bytes_written_by(started.pid) >= (32u << 20); },
                         "kivpack to write 32 MiB of its archive", std::chrono::milliseconds(5)));
  return started;
}

// The archive's data go to the disk before the rename; when that fails, the
// older archive stays as it was. The sync of the rename comes after it, and
// its failure is an error too, with the new archive at output.kiv.
TEST(ArchiveOutput, FailingSyncIsAnErrorAndBeforeTheRenameKeepsTheOlderArchive) {
  SKIP_UNLESS_POSIX_TOOL("faults of the system calls by a preloaded library");
  struct sync_case {
    const char* label;
    const char* fault;
    bool named;
    bool renamed;  // the failure comes once output.kiv holds the new archive
  };
  const sync_case cases[] = {
      {"the archive's data, unnamed archive", "data-sync", false, false},
      {"the archive's data, named temporary", "data-sync", true, false},
      {"the directory, after the rename", "directory-sync", false, true},
  };
  for (const sync_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "a.txt", "a");
    write_file_bytes(tree / "output.kiv", previous_archive);
    const path_map before = directory_snapshot(tree.path);

    const run_result run = run_kivpack(tree.path, with_finish_fault(c.fault, c.named));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, console_of(run, {"Adding current directory...", error_line("write", std::strerror(EIO))}));
    if (!c.renamed) {
      EXPECT_EQ(directory_snapshot(tree.path), before);
      continue;
    }
    EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"a.txt", "a"}}));
    EXPECT_EQ(listing_order(tree.path), std::vector<std::string>{"a.txt"});
  }
}

// SIGKILL cannot be caught: at the last moment before the rename, the
// archive's temporary name is left, and it is still private to the user,
// though the older archive's bits, which it takes, are wider.
TEST(ArchiveOutput, ARunKilledAtTheRenameLeavesOnlyAPrivateTemporary) {
  SKIP_UNLESS_POSIX_TOOL("faults of the system calls by a preloaded library");
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed archive");
    temporary_directory tree;
    write_file_bytes(tree / "a.txt", "a");
    write_file_bytes(tree / "output.kiv", previous_archive);
    ASSERT_EQ(chmod((tree / "output.kiv").c_str(), 0644), 0);
    const path_map before = directory_snapshot(tree.path);

    const run_result run = run_kivpack(tree.path, with_finish_fault("kill-at-rename", named));

    EXPECT_EQ(run.status, 128 + SIGKILL);
    std::vector<std::string> temporaries;
    for (const std::string& name : listing_order(tree.path)) {
      if (!is_temporary_name(name)) continue;
      temporaries.push_back(name);
      EXPECT_EQ(static_cast<unsigned>(fs::status(tree / name).permissions()), 0600u) << name;
      fs::remove(tree / name);
    }
    EXPECT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(directory_snapshot(tree.path), before);
  }
}

TEST(ArchiveOutput, EndingSignalRemovesTheUnfinishedArchiveAndEndsTheRunByIt) {
  SKIP_UNLESS_POSIX_TOOL("signals; Windows deletes the unfinished archive with its last handle");
  struct signal_case {
    int signal_number;
    bool named;  // the file system cannot make unnamed files
  };
  // SIGKILL cannot be caught: its leftover is private to the user.
  const signal_case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
                               {SIGTERM, true}, {SIGHUP, true},   {SIGKILL, true}};
  for (const signal_case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number) + (c.named ? ", named temporary"s : ""));
    temporary_directory tree;
    const path_map before = plant_big_file(tree.path);
    const started_run started = start_under_way(tree.path, c.named ? without_unnamed_files() : run_options{});
    // The unfinished archive may hold private files: nobody else may read it.
    constexpr unsigned private_mode = 0600;
    std::vector<std::string> temporaries;
    for (const std::string& name : tool_listing_order(tree.path)) {
      if (!is_temporary_name(name)) continue;
      temporaries.push_back(name);
      EXPECT_EQ(static_cast<unsigned>(fs::status(tree / name).permissions()), private_mode) << name;
    }
    kill(started.pid, c.signal_number);
    const run_result run = finish_kivpack(tree.path, started);

    EXPECT_EQ(run.status, 128 + c.signal_number);
    EXPECT_EQ(run.output.find("files added"), std::string::npos);
    EXPECT_EQ(temporaries.size(), c.named ? 1u : 0u);
    if (c.signal_number == SIGKILL) {
      for (const std::string& name : temporaries) {
        EXPECT_EQ(static_cast<unsigned>(fs::status(tree / name).permissions()), private_mode) << name;
        fs::remove(tree / name);
      }
    }
    EXPECT_EQ(directory_snapshot(tree.path), before);
  }
}

// On Windows the unfinished archive is deleted with its last handle,
// however the process ends: by Ctrl-C (Wine turns SIGINT into it) or killed
// outright. The system (Wine's server) deletes it once it has seen the end.
TEST(ArchiveOutput, EndedRunLeavesNothingOnWindows) {
  SKIP_UNLESS_WINDOWS_TOOL("an archive that the system deletes with its last handle");
  for (const int signal_number : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    temporary_directory tree;
    const path_map before = plant_big_file(tree.path);
    const started_run started = start_under_way(tree.path, {});
    const std::vector<std::string> listed = tool_listing_order(tree.path);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), is_temporary_name), 1);
    kill(started.pid, signal_number);
    // Its exit status is Wine's to say.
    const run_result run = finish_kivpack(tree.path, started);
    EXPECT_EQ(run.output.find("files added"), std::string::npos);
    wait_until([&] { return directory_snapshot(tree.path) == before; }, "the tree to be as before the run",
               std::chrono::milliseconds(10));
    EXPECT_EQ(directory_snapshot(tree.path), before);
  }
}

TEST(Listing, SubdirectoryThatCannotBeListedIsWarnedAbout) {
  // Permission bits count for every user but root, who runs kivpack as nobody.
  temporary_directory tool;
  // Root passes over permission bits and would list the directory without trouble, so under root
  // the run is handed to another user. An empty optional means that this cannot be done here, and
  // the test is skipped.
  const std::optional<run_options> options = geteuid() == 0 ? as_user(tool.path, nobody) : run_options{};
  if (!options) GTEST_SKIP() << "root cannot run kivpack as nobody here: neither setpriv nor runuser";
  temporary_directory tree;
  fs::create_directory(tree / "sub");
  write_file_bytes(tree / "sub" / "hidden-from-nobody.txt", "x");
  // The run may belong to another user than the tree, and it has to create output.kiv in it.
  ASSERT_EQ(chmod(tree.path.c_str(), 0777), 0);
  // Search permission without read lets the run enter sub but not list it. Hence sub is announced
  // and counted as a directory, and the warning follows.
  ASSERT_EQ(chmod((tree / "sub").c_str(), 0333), 0);  // write and search, no read

  const run_result run = run_kivpack(tree.path, *options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            console_of(run, {"Adding current directory...", " Adding sub...", "WARNING! Cannot read directory \"sub\"!",
                             "0 files added, 1 directories added, total 1 entries."}));
  // The directory that could not be listed must still be closed properly in the archive, or the
  // reader would report a fault.
  EXPECT_EQ(read_kiv(run.archive).fault, "");
}

// A chain of directories named "d", each in the one before, `levels` deep,
// with one file at the bottom. Built through handles: its paths are far
// longer than any path the system takes whole.
void make_deep_tree(const fs::path& top, int levels) {
  int handle = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  for (int level = 0; level < levels; ++level) {
    ASSERT_EQ(mkdirat(handle, "d", 0755), 0) << std::strerror(errno);
    const int below = openat(handle, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only the handle of the lowest directory is kept, so the depth costs no handles here. The
    // parent is closed before the check, since a failed ASSERT returns from the function at once.
    close(handle);
    ASSERT_GE(below, 0) << std::strerror(errno);
    handle = below;
  }
  const int file = openat(handle, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  close(handle);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "bottom", 6), 6);
  close(file);
}

// Takes the chain down from the top, one level at a time, so that no path
// is ever longer than three names.
void remove_deep_tree(const fs::path& top) {
  // Each pass lifts the second directory out, removes the emptied first one and puts the lifted
  // one in its place, which shortens the chain by one. It ends when d holds no further d, only the
  // file.
  while (fs::exists(top / "d" / "d")) {
    fs::rename(top / "d" / "d", top / "up");
    fs::remove_all(top / "d");
    fs::rename(top / "up", top / "d");
  }
  fs::remove_all(top / "d");
}

// Where the deep tree goes: into memory, where the host keeps a file system
// there for everyone. On a disk its thousands of directories take seconds
// to make and take down, which a busy disk stretches to a minute.
fs::path deep_tree_place() {
  const fs::path memory = "/dev/shm";
  std::error_code error;
  // The form with an error code gives false for a missing directory instead of throwing. Making
  // entries in a directory takes both write and search permission.
  return fs::is_directory(memory, error) && access(memory.c_str(), W_OK | X_OK) == 0 ? memory
                                                                                     : fs::temp_directory_path();
}

TEST(Depth, FifteenThousandLevelsUnderASmallStackAndFewHandles) {
  SKIP_UNLESS_POSIX_TOOL("limits on the stack and on open files (setrlimit)");
  constexpr int levels = 15000;
  rlimit handles;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &handles), 0);
  if (handles.rlim_max < levels + 100) GTEST_SKIP() << "the hard limit on open handles is below the depth";
  temporary_directory tree(deep_tree_place());
  make_deep_tree(tree.path, levels);
  run_options options;
  options.stack_limit = 1u << 20;
  options.open_files_limit = 1024;

  const run_result run = run_kivpack(tree.path, options);
  remove_deep_tree(tree.path);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.find("WARNING"), std::string::npos);
  EXPECT_EQ(last_line(run.output), "1 files added, 15000 directories added, total 15001 entries.");
  const kiv_archive archive = read_kiv(run.archive);
  EXPECT_EQ(archive.fault, "");
  ASSERT_EQ(archive.records.size(), 2u * levels + 1);
  EXPECT_EQ(archive.records[levels].name, "bottom.txt");
  EXPECT_EQ(archive.records[levels].contents, "bottom");
}

// Windows gives names in UTF-16; the archive holds them in the OEM code
// page (437 in a new Wine prefix, as on a US system). A name with a
// character that code page lacks cannot be stored.
TEST(Names, NamesAreStoredInTheOemCodePageOnWindows) {
  SKIP_UNLESS_WINDOWS_TOOL("names that Windows gives in UTF-16");
  temporary_directory tree;
  fs::create_directory(tree / "caf\xC3\xA9");
  write_file_bytes(tree / "na\xC3\xAFve.txt", "naive");
  write_file_bytes(tree / "euro\xE2\x82\xAC", "euro");
  write_file_bytes(tree / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "japan");
  run_options options;
  options.environment = {"LC_ALL=C.UTF-8"};  // how Wine reads the names on the disk
  const run_result run = run_kivpack(tree.path, options);
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("\r\n Adding caf\x82...\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\r\nWARNING! Name \"euro?\" cannot be stored in the archive!\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("\r\nWARNING! Name \"??.txt\" cannot be stored in the archive!\r\n"), std::string::npos);
  EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"caf\x82/", ""}, {"na\x8Bve.txt", "naive"}}));
}

TEST(Names, NamesThatArePathsOrDrivesOrHoldControlsAreLeftOutWithAWarning) {
  SKIP_UNLESS_POSIX_TOOL("the bytes a terminal gets; Wine's console puts sequences of its own around each write");
  const std::string forged = "x\r\nWARNING! File \"payroll.db\" changed while it was read!";
  const std::map<std::string, std::string> shown = {
      {"..\\..\\AUTOEXEC.BAT", "..\\..\\AUTOEXEC.BAT"},
      {"C:", "C:"},
      {forged, "x??WARNING! File \"payroll.db\" changed while it was read!"},
      {"tab\tand\x7f", "tab?and?"},
      {"bell\x07", "bell?"},
  };
  for (const output_to output : {output_to::pipe, output_to::terminal}) {
    SCOPED_TRACE(output == output_to::pipe ? "redirected" : "terminal");
    temporary_directory tree;
    write_file_bytes(tree / "..\\..\\AUTOEXEC.BAT", "@echo off");
    fs::create_directory(tree / "C:");
    write_file_bytes(tree / "C:" / "inside.txt", "inside");
    fs::create_directory(tree / forged);
    write_file_bytes(tree / forged / "payroll.db", "salaries");
    write_file_bytes(tree / "tab\tand\x7f", "t");
    make_fifo(tree / "bell\x07");
    write_file_bytes(tree / "kept.txt", "kept");
    run_options options;
    options.output = output;

    const run_result run = run_kivpack(tree.path, options);

    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = {"Adding current directory..."};
    for (const std::string& name : tool_listing_order(tree.path)) {
      if (name != "kept.txt")
        expected.push_back("WARNING! Name \"" + shown.at(name) + "\" cannot be stored in the archive!");
    }
    expected.push_back("1 files added, 0 directories added, total 1 entries.");
    EXPECT_EQ(run.output, console_of(run, expected));
    EXPECT_EQ(archived_paths(read_kiv(run.archive)), (path_map{{"kept.txt", "kept"}}));
  }
}

TEST(Names, OnATerminalOnlyWhatPrintsInTheUsersCharacterSetIsShown) {
  SKIP_UNLESS_POSIX_TOOL("the bytes a terminal gets; Wine's console puts sequences of its own around each write");
  struct shown_case {
    const char* label;
    output_to output;
    const char* locale;
    std::vector<std::string> lines;  // for the names below, in their order
  };
  const std::vector<std::string> names = {"caf\xC3\xA9", "c1\xC2\x9B",         "stray\xFF",
                                          "cut\xE2\x82", "rtl\xE2\x80\xAEgpj", "zws\xE2\x80\x8Bx"};
  const shown_case cases[] = {
      {"terminal in UTF-8",
       output_to::terminal,
       "C.UTF-8",
       {"caf\xC3\xA9", "c1??", "stray?", "cut??", "rtl???gpj", "zws???x"}},
      {"terminal in ASCII", output_to::terminal, "C", {"caf??", "c1??", "stray?", "cut??", "rtl???gpj", "zws???x"}},
      {"redirected", output_to::pipe, "C.UTF-8", names},
  };
  for (const shown_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    for (const std::string& name : names) fs::create_directory(tree / name);
    run_options options;
    options.output = c.output;
    options.environment = {"LC_ALL="s + c.locale};

    const run_result run = run_kivpack(tree.path, options);

    EXPECT_EQ(run.status, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_NE(run.output.find("\r\n Adding " + c.lines[i] + "...\r\n"), std::string::npos) << run.output;
      // The archive keeps names as they are, whatever the console shows.
      EXPECT_EQ(archived_paths(read_kiv(run.archive)).count(names[i] + "/"), 1u);
    }
  }
}

}  // namespace
}  // namespace kivpack
