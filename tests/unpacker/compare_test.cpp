// SPDX-License-Identifier: MIT
// --compare on the real binary: a tree extracted from the archive and then
// changed in each way that it can differ gives one line per difference and
// the counts, with status 1, and reads the tree without writing or
// following a link. Times compare as kivpack packs them: at two seconds'
// grain, in local time, or clamped and in UTC under SOURCE_DATE_EPOCH; a
// tree packed by kivpack compares as it was.
#include "file_bytes.h"
#include "forwarding_host.h"
#include "run.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks --compare by making a tree, altering it or the environment, and holding the printed
// lines, the counts and the status to what that change must give. Trees come out of a built
// archive or are packed by kivpack, and the helpers alter one property at a time so that a row
// shows only its own difference. The tools run as child processes, except where unsteady_host
// stands between kivunpack and the file system: that comparison runs inside this process. Times
// are set and read on the entry itself, not on what a link points to.
void set_time(const fs::path& path, std::time_t seconds) {
  // Access and modification time both get the whole second, with no nanoseconds.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // In a helper, ASSERT leaves only the helper; the calling test goes on with the failure
  // recorded.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. The fraction of
// a second is dropped.
std::time_t time_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

// New contents under the old time.
void rewrite(const fs::path& path, const std::string& bytes) {
  // Read before the write, which moves the time to now and would add a line about the modification
  // time to the rows on contents and size.
  const std::time_t old = time_of(path);
  write_file_bytes(path, bytes);
  set_time(path, old);
}

// The entry moved aside, with its time, and a link to it in its place.
void put_link_in_place(const fs::path& path) {
  // A rename keeps the modification time, so the link leads to an entry that would compare equal;
  // only being a link makes the difference. The extra ".real" entry gives no line, as files that
  // only the tree has are not reported.
  fs::rename(path, path.string() + ".real");
  // The target is a bare name because a relative link is resolved from the directory that holds
  // it.
  fs::create_symlink(path.filename().string() + ".real", path);
}

// A listening socket bound where a file was.
void put_socket_in_place(const fs::path& path) {
  // bind makes the socket's file itself and fails if the name is already there.
  fs::remove(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array, and the strict comparison leaves room for the terminating
  // zero that strcpy writes.
  ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
  std::strcpy(address.sun_path, path.c_str());
  const int socket_handle = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket_handle, 0);
  EXPECT_EQ(bind(socket_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing the handle does not remove the socket's name, so the entry stays in the tree for the
  // comparison.
  close(socket_handle);
}

// One row: the change made to the freshly extracted tree, then all that the comparison must print.
// Rows that expect no warning leave errors at its empty default.
struct compare_case {
  std::string label;
  std::function<void(const fs::path&)> change;
  std::string output;
  std::string errors = "";
};

// Root reads a file whatever its mode.
const bool reads_everything = geteuid() == 0;

TEST(Compare, EachDifferenceIsALineAndNothingIsWritten) {
  // Attribute 0x21 makes LOCKED.TXT come out read-only, while the other files are writable; the
  // row that swaps the two depends on that.
  const std::string archive = archive_start() + file_record("README.TXT", "read me") +
                              file_record("LOCKED.TXT", "locked", 0x21) + directory_start("DOCS") +
                              file_record("GUIDE.TXT", "guide") + directory_start("IMG") +
                              file_record("LOGO.PCX", "logo") + directory_end + directory_end + archive_end;
  // An entry that is missing or of the wrong kind is itself counted, but what the archive holds
  // below it is not. Without DOCS the count is README.TXT, LOCKED.TXT and DOCS: 2 files, 1
  // directories. With only IMG replaced, GUIDE.TXT and DOCS count again: 3 files, 2 directories.
  const compare_case rows[] = {
      {"the same", [](const fs::path&) {}, "4 files, 2 directories compared, 0 differences\n"},
      {"more files in the tree", [](const fs::path& t) { write_file_bytes(t / "DOCS" / "NEW.TXT", "new"); },
       "4 files, 2 directories compared, 0 differences\n"},
      {"contents", [](const fs::path& t) { rewrite(t / "DOCS" / "GUIDE.TXT", "GUIDE"); },
       "DOCS/GUIDE.TXT: contents differ\n4 files, 2 directories compared, 1 differences\n"},
      {"the last byte", [](const fs::path& t) { rewrite(t / "DOCS" / "GUIDE.TXT", "guidE"); },
       "DOCS/GUIDE.TXT: contents differ\n4 files, 2 directories compared, 1 differences\n"},
      {"size", [](const fs::path& t) { rewrite(t / "DOCS" / "IMG" / "LOGO.PCX", "logo!"); },
       "DOCS/IMG/LOGO.PCX: size differs\n4 files, 2 directories compared, 1 differences\n"},
      {"a second is within the grain",
       [](const fs::path& t) { set_time(t / "README.TXT", time_of(t / "README.TXT") + 1); },
       "4 files, 2 directories compared, 0 differences\n"},
      {"time", [](const fs::path& t) { set_time(t / "README.TXT", time_of(t / "README.TXT") + 2); },
       "README.TXT: modification time differs\n4 files, 2 directories compared, 1 differences\n"},
      {"read-only both ways",
       [](const fs::path& t) {
         fs::permissions(t / "README.TXT", fs::perms::owner_write, fs::perm_options::remove);
         fs::permissions(t / "LOCKED.TXT", fs::perms::owner_write, fs::perm_options::add);
       },
       "README.TXT: read-only attribute differs\nLOCKED.TXT: read-only attribute differs\n"
       "4 files, 2 directories compared, 2 differences\n"},
      {"a file missing", [](const fs::path& t) { fs::remove(t / "README.TXT"); },
       "README.TXT: is missing\n4 files, 2 directories compared, 1 differences\n"},
      {"a directory for a file",
       [](const fs::path& t) {
         fs::remove(t / "DOCS" / "GUIDE.TXT");
         fs::create_directory(t / "DOCS" / "GUIDE.TXT");
       },
       "DOCS/GUIDE.TXT: is not a file\n4 files, 2 directories compared, 1 differences\n"},
      {"a pipe for a file",
       [](const fs::path& t) {
         // Opening a named pipe to read waits for a writer, so a comparison that opened it before
         // looking at its kind would hang here.
         fs::remove(t / "README.TXT");
         ASSERT_EQ(mkfifo((t / "README.TXT").c_str(), 0644), 0);
       },
       "README.TXT: is not a file\n4 files, 2 directories compared, 1 differences\n"},
      {"a socket for a file", [](const fs::path& t) { put_socket_in_place(t / "README.TXT"); },
       "README.TXT: is not a file\n4 files, 2 directories compared, 1 differences\n"},
      {"a file that cannot be read is still looked at",
       [](const fs::path& t) {
         // Two seconds is the smallest step that the grain cannot hide. Time and attribute are
         // known without opening the file, so both lines must appear although its contents cannot
         // be read.
         set_time(t / "DOCS" / "GUIDE.TXT", time_of(t / "DOCS" / "GUIDE.TXT") + 2);
         fs::permissions(t / "DOCS" / "GUIDE.TXT", fs::perms::none);
       },
       "DOCS/GUIDE.TXT: modification time differs\nDOCS/GUIDE.TXT: read-only attribute differs\n"
       "4 files, 2 directories compared, 2 differences\n",
       reads_everything ? ""
                        : "kivunpack: \"DOCS/GUIDE.TXT\" cannot be read: Permission denied; contents not compared\n"},
      {"a link to the same file", [](const fs::path& t) { put_link_in_place(t / "DOCS" / "GUIDE.TXT"); },
       "DOCS/GUIDE.TXT: is not a file\n4 files, 2 directories compared, 1 differences\n"},
      {"a directory missing", [](const fs::path& t) { fs::remove_all(t / "DOCS"); },
       "DOCS/: is missing\n2 files, 1 directories compared, 1 differences\n"},
      {"a file for a directory",
       [](const fs::path& t) {
         // The whole directory goes first, with LOGO.PCX in it, to free the name for a file.
         fs::remove_all(t / "DOCS" / "IMG");
         write_file_bytes(t / "DOCS" / "IMG", "");
       },
       "DOCS/IMG/: is not a directory\n3 files, 2 directories compared, 1 differences\n"},
      {"a link to the same directory", [](const fs::path& t) { put_link_in_place(t / "DOCS"); },
       "DOCS/: is not a directory\n2 files, 1 directories compared, 1 differences\n"},
  };
  for (const compare_case& row : rows) {
    SCOPED_TRACE(row.label);
    // A named pipe and a socket are a POSIX file system's; Wine cannot open
    // them as Windows opens a file.
    if ((row.label == "a pipe for a file" || row.label == "a socket for a file") && windows_tools_under_test())
      continue;
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    // ASSERT, because without the extracted tree neither the change nor the comparison means
    // anything.
    ASSERT_EQ(run_tool(dir.path, {"-q", "-d", "tree", "a.kiv"}).status, 0);
    row.change(dir / "tree");
    // Taken after the change and before the comparison, so that a difference in the second picture
    // can come only from the comparison.
    const auto before = tree_picture(dir / "tree");
    const tool_run run = run_tool(dir.path, {"--compare", "-d", "tree", "a.kiv"});
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.errors, row.errors);
    // The leading space matters: without it "10 differences" would also end in "0 differences" and
    // pass for a clean run.
    EXPECT_EQ(run.status, row.output.ends_with(" 0 differences\n") ? 0 : 1);
    EXPECT_EQ(tree_picture(dir / "tree"), before);
  }
}

// A host on which a file of the tree cannot be opened (for root too), or
// is another file once open than the one looked at.
struct unsteady_host final : forwarding_host {
  // Chooses between the two troubles: true refuses every open, false lets the file open and then
  // misreports its size.
  bool open_fails = false;
  // Fails with a fixed EACCES instead of relying on the file's mode, which does not stop root.
  kivunpack::opened open_file(int dir, const std::string& name) override {
    if (open_fails) return {-1, EACCES};
    return real.open_file(dir, name);
  }
  // The open file is described as one byte larger than it is: the 5 bytes of "guide" become 6,
  // which no longer agrees with the size found by name before the open.
  int describe_file(int file, kivunpack::file_facts& facts) override {
    const int error = real.describe_file(file, facts);
    ++facts.size;
    return error;
  }
};

// Sets the process's time zone for a while, and then gives back the one it had.
struct time_zone_for_a_while {
  // The old value is copied into a string before setenv, which may invalidate the pointer that
  // getenv gave. tzset then makes the C library take up the new zone.
  explicit time_zone_for_a_while(const char* zone) {
    if (const char* had = std::getenv("TZ")) before = had;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Runs also when a failed ASSERT leaves the test early, so the zone does not leak into later
  // tests.
  ~time_zone_for_a_while() {
    if (before) {
      setenv("TZ", before->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Empty when TZ was not set at all, which is not the same as TZ set to an empty string; the
  // destructor unsets it only in the first case.
  std::optional<std::string> before;
};

TEST(Compare, AFileThatCannotBeReadIsStillLookedAt) {
  // The comparison runs in this process, in the zone the extraction had.
  const time_zone_for_a_while utc("UTC");
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + file_record("GUIDE.TXT", "guide", 0x21) + archive_end);
  ASSERT_EQ(run_tool(dir.path, {"-q", "-d", "tree", "a.kiv"}).status, 0);
  // The archive marks the file read-only, so this makes the one difference that both rounds must
  // still report.
  fs::permissions(dir / "tree" / "GUIDE.TXT", fs::perms::owner_write, fs::perm_options::add);
  for (const bool open_fails : {true, false}) {
    SCOPED_TRACE(open_fails ? "cannot be opened" : "changed");
    unsteady_host host;
    host.open_fails = open_fails;
    // Full paths, because this process does not run in the temporary directory as the child
    // processes do.
    const int status =
        kivunpack::run_kivunpack(host, {"--compare", "-d", (dir / "tree").string(), (dir / "a.kiv").string()});
    EXPECT_EQ(status, 1);
    // Contents that could not be compared are a warning on the error stream and do not add to the
    // differences.
    EXPECT_EQ(host.output, "GUIDE.TXT: read-only attribute differs\n1 files, 0 directories compared, 1 differences\n");
    const std::string why =
        open_fails ? "cannot be read: " + std::string(std::strerror(EACCES)) : "changed while it was compared";
    EXPECT_EQ(host.errors, "kivunpack: \"GUIDE.TXT\" " + why + "; contents not compared\n");
  }
}

TEST(Compare, ATreeThatIsNotThereIsAFailure) {
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + archive_end);
  const tool_run run = run_tool(dir.path, {"--compare", "-d", "none", "a.kiv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kivunpack: cannot compare with \"none\": No such file or directory\n");
  // A comparison must not make the directory that it was asked to compare with.
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// Runs kivpack without arguments inside the tree. The archive appears there as output.kiv, and
// callers move it out so that the tree holds only its own files again.
tool_run pack(const fs::path& tree, const std::vector<std::string>& environment) {
  tool_options kivpack;
  kivpack.program = KIVPACK_PATH;
  kivpack.environment = environment;
  return run_tool(tree, {}, kivpack);
}

TEST(Compare, TimesCompareAsKivpackPacksThem) {
  constexpr std::time_t in_2030 = 1'900'000'000;  // later than the epoch below
  constexpr std::time_t in_1990 = 645'445'230;
  temporary_directory dir;
  fs::create_directory(dir / "tree");
  write_file_bytes(dir / "tree" / "LATE.TXT", "late");
  set_time(dir / "tree" / "LATE.TXT", in_2030);
  const std::string epoch = "SOURCE_DATE_EPOCH=" + std::to_string(in_1990);
  // The zone differs from those used later on purpose: under SOURCE_DATE_EPOCH it must leave no
  // trace in the stamps.
  ASSERT_EQ(pack(dir / "tree", {epoch, "TZ=JST-9"}).status, 0);
  fs::rename(dir / "tree" / "output.kiv", dir / "clamped.kiv");
  ASSERT_EQ(pack(dir / "tree", {"TZ=EST5"}).status, 0);
  fs::rename(dir / "tree" / "output.kiv", dir / "local.kiv");
  struct setting {
    std::string archive;
    std::vector<std::string> environment;
    bool same;
  };
  // The file's time stays in 2030. The clamped archive holds the 1990 epoch in UTC, so it agrees
  // only when the comparison clamps too. The local archive holds New York style time, five hours
  // behind UTC: JST-9 reads the file 14 hours later, and an epoch ten seconds after the file
  // clamps nothing but switches to UTC, five hours off.
  const setting rows[] = {
      {"clamped.kiv", {epoch, "TZ=CET-1"}, true},
      {"clamped.kiv", {}, false},
      {"local.kiv", {"TZ=EST5"}, true},
      {"local.kiv", {"TZ=JST-9"}, false},
      {"local.kiv", {"SOURCE_DATE_EPOCH=" + std::to_string(in_2030 + 10), "TZ=EST5"}, false},
  };
  for (const setting& row : rows) {
    std::string label = row.archive;
    for (const std::string& variable : row.environment) label += " " + variable;
    SCOPED_TRACE(label);
    tool_options options;
    options.environment = row.environment;
    const tool_run run = run_tool(dir.path, {"--compare", "-d", "tree", row.archive}, options);
    EXPECT_EQ(run.output, row.same ? "1 files, 0 directories compared, 0 differences\n"
                                   : "LATE.TXT: modification time differs\n"
                                     "1 files, 0 directories compared, 1 differences\n");
    EXPECT_EQ(run.status, row.same ? 0 : 1);
  }
  // A malformed epoch ends the run before anything is compared, hence no counts on standard
  // output.
  tool_options malformed;
  malformed.environment = {"SOURCE_DATE_EPOCH=soon"};
  const tool_run refused = run_tool(dir.path, {"--compare", "-d", "tree", "local.kiv"}, malformed);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors, "kivunpack: SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"soon\"\n");
}

// Under SOURCE_DATE_EPOCH kivpack stamps in UTC, extraction reads the
// stamps as UTC, and --compare compares in UTC: a fresh copy compares
// clean in any zone, and its times are the packed ones, the late file's
// clamped to the epoch's even second.
TEST(Compare, UnderSourceDateEpochAFreshCopyComparesCleanInAnyZone) {
  constexpr std::time_t in_1990 = 645'445'230;
  // Odd on purpose: stamps have a grain of two seconds, so a time clamped to 1'700'000'001 is
  // stored as 1'700'000'000, the epoch - 1 expected below.
  constexpr std::time_t epoch = 1'700'000'001;
  const std::string setting = "SOURCE_DATE_EPOCH=" + std::to_string(epoch);
  // The first zone has summer time and the second has none. The 1990 time falls in June and the
  // epoch in November, so stamps in local time would be shifted by two different amounts in the
  // first zone.
  for (const char* zone : {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "TZ=JST-9"}) {
    SCOPED_TRACE(zone);
    temporary_directory dir;
    fs::create_directories(dir / "tree" / "DOCS");
    write_file_bytes(dir / "tree" / "OLD.TXT", "old");
    set_time(dir / "tree" / "OLD.TXT", in_1990);
    write_file_bytes(dir / "tree" / "DOCS" / "LATE.TXT", "late");
    set_time(dir / "tree" / "DOCS" / "LATE.TXT", epoch + 1000);
    ASSERT_EQ(pack(dir / "tree", {setting, zone}).status, 0);
    fs::rename(dir / "tree" / "output.kiv", dir / "a.kiv");
    tool_options options;
    options.environment = {setting, zone};
    const tool_run extracted = run_tool(dir.path, {"-q", "-d", "copy", "a.kiv"}, options);
    EXPECT_EQ(extracted.status, 0) << extracted.errors;
    // Earlier than the epoch and an even second, so neither the clamp nor the grain changes it.
    EXPECT_EQ(time_of(dir / "copy" / "OLD.TXT"), in_1990);
    EXPECT_EQ(time_of(dir / "copy" / "DOCS" / "LATE.TXT"), epoch - 1);
    const tool_run compared = run_tool(dir.path, {"--compare", "-d", "copy", "a.kiv"}, options);
    EXPECT_EQ(compared.output, "2 files, 1 directories compared, 0 differences\n");
    EXPECT_EQ(compared.status, 0);
  }
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + archive_end);
  tool_options malformed;
  malformed.environment = {"SOURCE_DATE_EPOCH=-1"};
  const tool_run refused = run_tool(dir.path, {"-d", "copy", "a.kiv"}, malformed);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "kivunpack: SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"-1\"\n");
  // The refusal must come before the target directory is made.
  EXPECT_FALSE(fs::exists(dir / "copy"));
}

TEST(Compare, TheExamplesPackedByKivpackCompareAsTheyAre) {
  temporary_directory dir;
  // A copy, since kivpack writes output.kiv into the directory it packs and the source tree must
  // stay as it is.
  fs::copy(fs::path(TEST_SOURCE_DIR) / ".." / ".." / "examples", dir / "examples", fs::copy_options::recursive);
  ASSERT_EQ(pack(dir / "examples", {}).status, 0);
  fs::rename(dir / "examples" / "output.kiv", dir / "examples.kiv");
  const tool_run run = run_tool(dir.path, {"--compare", "-d", "examples", "examples.kiv"});
  EXPECT_EQ(run.status, 0) << run.output;
  // Only the end of the line is checked, so adding an example does not change what this test
  // expects.
  EXPECT_TRUE(run.output.ends_with(" 0 differences\n")) << run.output;
  EXPECT_EQ(run.errors, "");
}

}  // namespace
