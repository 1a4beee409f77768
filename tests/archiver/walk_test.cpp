// SPDX-License-Identifier: MIT
// The walk under failures that a real tree cannot be made to show on
// demand: a directory that cannot be opened, a file that ends early or
// fails to read, a disk that fills up in the middle of a file.
#include "host_double.h"
#include "kiv_reader.h"
#include "test_tree.h"
#include "tree_walk.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace kivpack {
namespace {

// Runs the tree walk over small real directories while a host double makes one host operation go
// wrong, and checks what the walk still archives, counts and prints. Each test builds a temporary
// tree, sets the failure on its host_double and calls walk_fixture, which frames the walk with the
// records around it and returns a walk_outcome. The test then compares that outcome, the console
// text and the archive bytes that the double collected. The failure has to be set before
// walk_fixture is called, since the whole walk happens inside it.
struct walk_outcome {
  bool ok = false;
  std::int64_t files = 0;
  std::int64_t directories = 0;
  int start_error = 0;
};

// The walk of `root`, framed by the records around it so that the reader
// can check the whole archive.
walk_outcome walk_fixture(host_double& host, const fs::path& root) {
  archive out(host, 1);
  console con(host);
  walk_state state{host, out, con, {}, std::nullopt, std::nullopt, false, std::nullopt, 0, 0};
  write_archive_header(out);
  write_record_header(out, kiv::record_type::creator_note, "note");
  write_record_header(out, kiv::record_type::unpack_message, "UnKIVring files...");
  const opened_directory start = host.open_directory(nullptr, root.string());
  // An ASSERT would not compile here: it returns without a value, and this function has a result.
  EXPECT_NE(start.dir, nullptr);
  walk_outcome outcome;
  outcome.ok = walk_tree(state, *start.dir);
  host.close_directory(start.dir);
  // The end record and the flush belong only to a walk that succeeded. After a failed one nothing
  // more may go out, because FailedWriteStopsTheWalkAtOnce counts the archive writes. The &&
  // leaves out the flush when the end record could not be written.
  if (outcome.ok) write_record_header(out, kiv::record_type::end) && flush_archive(out);
  outcome.files = state.files_added;
  outcome.directories = state.directories_added;
  outcome.start_error = state.start_error;
  return outcome;
}

// The record of BOX outlives the failure to open it: the archive holds "BOX/" as an empty
// directory, it counts as one directory, and the walk succeeds. inside.txt is there to show that
// nothing below BOX is reached.
TEST(Walk, DirectoryThatCannotBeOpenedKeepsItsRecordsAndIsCounted) {
  temporary_directory tree;
  fs::create_directory(tree / "BOX");
  write_file_bytes(tree / "BOX" / "inside.txt", "x");
  host_double host;
  host.unopenable_directory = "BOX";
  const walk_outcome outcome = walk_fixture(host, tree.path);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(host.console, " Adding BOX...\r\nWARNING! Cannot enter directory \"BOX\"!\r\n");
  const kiv_archive archive = read_kiv(host.archive);
  ASSERT_EQ(archive.fault, "");
  EXPECT_EQ(archived_paths(archive), (std::map<std::string, std::string>{{"BOX/", ""}}));
  EXPECT_EQ(outcome.directories, 1);
  EXPECT_EQ(outcome.files, 0);
}

// A listing that breaks off costs only the entries it had not given yet. The walk warns, keeps BOX
// and what was listed, and goes on to the rest of the tree, which after.txt proves.
TEST(Walk, DirectoryWhoseListingFailsIsWarnedAboutAndKeepsWhatWasListed) {
  struct listing_case {
    const char* label;
    bool opening_fails;
    int entries_before_failure;  // of BOX's listing, "." and ".." included
  };
  const listing_case cases[] = {
      {"listing cannot be opened or described", true, 0},
      {"listing fails at once", false, 0},
      {"listing fails part-way", false, 3},
  };
  for (const listing_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    fs::create_directory(tree / "BOX");
    for (const char* name : {"a", "b", "c"}) write_file_bytes(tree / "BOX" / name, name);
    write_file_bytes(tree / "after.txt", "after");
    host_double host;
    host.unreadable_directory = c.opening_fails ? "BOX" : "";
    host.broken_listing = c.opening_fails ? "" : "BOX";
    host.broken_listing_entries = c.entries_before_failure;
    const walk_outcome outcome = walk_fixture(host, tree.path);
    EXPECT_TRUE(outcome.ok);
    EXPECT_NE(host.console.find(" Adding BOX...\r\nWARNING! Cannot read directory \"BOX\"!\r\n"), std::string::npos)
        << host.console;
    std::map<std::string, std::string> expected = {{"BOX/", ""}, {"after.txt", "after"}};
    // The file system chooses the order of names, so the expected paths are worked out from the
    // real listing. If it gives ".", "..", "b", "a", "c", a failure after 3 entries leaves only
    // BOX/b; with the dots listed last, three files would be kept.
    const std::vector<std::string> listed = listing_order(tree / "BOX", listing_dots::kept);
    for (std::size_t i = 0; i < listed.size() && static_cast<int>(i) < c.entries_before_failure; ++i)
      if (listed[i] != "." && listed[i] != "..") expected["BOX/" + listed[i]] = listed[i];
    const kiv_archive archive = read_kiv(host.archive);
    EXPECT_EQ(archive.fault, "");
    EXPECT_EQ(archived_paths(archive), expected);
    EXPECT_EQ(outcome.directories, 1);
  }
}

// When an entry cannot be described, only the listing is left to tell what it is, and that decides
// the wording of the warning. Either way the entry gets no record and no count, and the walk still
// succeeds.
TEST(Walk, EntryThatCannotBeLookedAtIsNamedAsTheListingKnowsIt) {
  struct undescribed_case {
    const char* label;
    bool untyped_listing;
    const char* warning;
  };
  const undescribed_case cases[] = {
      // A directory lost with all it holds is never passed off as a file.
      {"a listing that tells no kinds", true, "WARNING! Cannot enter directory \"BOX\"!\r\n"},
      {"a link", false, "WARNING! Cannot open file \"BOX\"!\r\n"},
  };
  for (const undescribed_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    temporary_directory elsewhere;
    if (c.untyped_listing)
      fs::create_directory(tree / "BOX");
    else
      fs::create_directory_symlink(elsewhere.path, tree / "BOX");
    // In the link case this path leads through the link, so the file lands in `elsewhere`.
    write_file_bytes(tree / "BOX" / "inside.txt", "x");
    host_double host;
    host.untyped_listings = c.untyped_listing;
    host.undescribable_entry = "BOX";
    const walk_outcome outcome = walk_fixture(host, tree.path);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(host.console, c.warning);
    EXPECT_EQ(archived_paths(read_kiv(host.archive)), (std::map<std::string, std::string>{}));
    EXPECT_EQ(outcome.files + outcome.directories, 0);
  }
}

// A starting directory that fails before giving a single name ends the run with the error code and
// a silent console. Once one name has come, the same failure is only a warning and that file is
// kept.
TEST(Walk, StartingDirectoryWhoseListingFailsBeforeANameGivesUpTheRun) {
  struct start_case {
    const char* label;
    int names_before_failure;  // of the directory's own, not "." or ".."
    bool given_up;
  };
  const start_case cases[] = {
      {"listing fails at once", -1, true},
      {"listing fails before its first name", 0, true},
      {"listing fails part-way", 1, false},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    for (const char* name : {"a", "b", "c"}) write_file_bytes(tree / name, name);
    // The entries the listing gives before the failure: "." and ".." where
    // they come before the names, and the names.
    const std::vector<std::string> listed = listing_order(tree.path, listing_dots::kept);
    // Counts the dot entries ahead of the first name. The loop needs no bounds check, as the three
    // files written above are sure to be in the listing.
    int dots_first = 0;
    while (listed[dots_first] == "." || listed[dots_first] == "..") ++dots_first;
    host_double host;
    host.broken_listing = tree.path.string();
    // With "." and ".." listed first, dots_first is 2, so the three cases fail after 0, 2 and 3
    // entries. The last of them lets exactly one name through.
    host.broken_listing_entries = c.names_before_failure < 0 ? 0 : dots_first + c.names_before_failure;
    const walk_outcome outcome = walk_fixture(host, tree.path);
    EXPECT_EQ(outcome.ok, !c.given_up);
    EXPECT_EQ(outcome.start_error, c.given_up ? EIO : 0);
    EXPECT_EQ(host.console, c.given_up ? "" : "WARNING! Cannot read directory \".\"!\r\n");
    EXPECT_EQ(outcome.files, c.given_up ? 0 : 1);
  }
}

// The size field holds the full 40000 bytes even when fewer can be read, so the walk fills the gap
// with zero bytes and the archive stays readable. A file that ends at 20000 gets 20000 zeros, a
// read that fails after 16384 gets 23616. An early end and a failed read differ only in their
// warning.
TEST(Walk, ContentsAreMadeUpToTheSizeFieldWhenAReadComesShort) {
  struct read_case {
    const char* label;
    std::optional<std::size_t> ends_after;
    std::optional<std::size_t> fails_after;
    std::size_t kept;
    const char* warning;
  };
  const read_case cases[] = {
      {"file ends early", 20000, std::nullopt, 20000, "WARNING! File \"data\" changed while it was read!\r\n"},
      {"file ends at once", 0, std::nullopt, 0, "WARNING! File \"data\" changed while it was read!\r\n"},
      {"read fails after one chunk", std::nullopt, 16384, 16384, "WARNING! Cannot read file \"data\"!\r\n"},
      {"read fails at once", std::nullopt, 0, 0, "WARNING! Cannot read file \"data\"!\r\n"},
  };
  const std::string contents = pattern(40000, 3);
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "data", contents);
    host_double host;
    host.files_end_after = c.ends_after;
    host.reads_fail_after = c.fails_after;
    const walk_outcome outcome = walk_fixture(host, tree.path);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(host.console, c.warning);
    const kiv_archive archive = read_kiv(host.archive);
    EXPECT_EQ(archive.fault, "");
    EXPECT_EQ(archive.records.size(), 1u);
    // EXPECT_EQ does not stop the test, so this keeps records[0] from being read when there is no
    // such record.
    if (archive.records.size() != 1) continue;
    EXPECT_EQ(archive.records[0].size, contents.size());
    EXPECT_EQ(archive.records[0].contents, contents.substr(0, c.kept) + std::string(40000 - c.kept, '\0'));
    EXPECT_EQ(outcome.files, 1);
  }
}

// A failed archive write ends everything: no second write is tried, and the file under way is not
// counted.
TEST(Walk, FailedWriteStopsTheWalkAtOnce) {
  temporary_directory tree;
  write_file_bytes(tree / "big", pattern(1 << 20, 5));
  fs::create_directory(tree / "later");
  host_double host;
  host.failing_write = 1;
  const walk_outcome outcome = walk_fixture(host, tree.path);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(host.archive_writes, 1);
  EXPECT_EQ(outcome.files, 0);
  // Only a directory listed before the big file may have been announced.
  const std::vector<std::string> order = listing_order(tree.path);
  // The listing order decides whether `later` comes before `big`, and with it whether the
  // directory was announced and counted before the write failed.
  const bool later_first = order.front() == "later";
  EXPECT_EQ(host.console, later_first ? " Adding later...\r\n" : "");
  EXPECT_EQ(outcome.directories, later_first ? 1 : 0);
}

}  // namespace
}  // namespace kivpack
