// SPDX-License-Identifier: MIT
// kivpack under SOURCE_DATE_EPOCH: the same tree gives the same archive
// whatever order the file system lists it in and whatever the time zone,
// with every stamp clamped to the variable and packed from UTC; a malformed
// value is refused before anything is read or written.
#include "epoch_values.h"
#include "kiv_format.h"
#include "kiv_reader.h"
#include "test_tree.h"
#include "tool_launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kivpack {
namespace {

// Names that sort differently as bytes, by case and as text; two pairs that
// want the same alias under short names, so that the aliases follow the order.
const std::vector<std::string> tree_paths = {
    "zeta.txt",
    "Alpha.txt",
    "_under.txt",
    "\xC3\xA9t\xC3\xA9.txt",
    "b.txt",
    "B.TXT",
    "Long File Name One.txt",
    "Long File Name Two.txt",
    "sub/",
    "sub/new.dat",
    "sub/old.dat",
    "sub/Mid.txt",
    "sub/deeper/",
    "sub/deeper/x",
};

const std::time_t epoch = pinned_epoch;

std::time_t utc_moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = calendar_time(year, month, day, hour, minute, second);
  return timegm(&t);
}

// Noon UTC, when the day in Tokyo is nearly over; one file just before the
// variable, one long after it.
std::time_t mtime_of(const std::string& path) {
  if (path == "sub/new.dat") return epoch + 10 * 366 * 86400;
  if (path == "sub/Mid.txt") return epoch - 3;
  return utc_moment(2001, 1, 1, 12, 0, 0);
}

void make_tree(const fs::path& root, bool reversed) {
  std::vector<std::string> order = tree_paths;
  if (reversed) std::reverse(order.begin(), order.end());
  for (const std::string& path : order) {
    fs::create_directories((root / path).parent_path());
    if (path.back() != '/') write_file_bytes(root / path, path);
  }
  for (const std::string& path : tree_paths)
    if (path.back() != '/') set_mtime(root / path, mtime_of(path));
}

// The listing of every directory of the tree, in the file system's order.
std::vector<std::vector<std::string>> tree_listings(const fs::path& root) {
  return {listing_order(root), listing_order(root / "sub"), listing_order(root / "sub" / "deeper")};
}

struct tree_copy {
  std::unique_ptr<temporary_directory> made;
  fs::path root() const { return made->path; }
};

tree_copy copy_in(const fs::path& base, bool reversed) {
  tree_copy copy{std::make_unique<temporary_directory>(base)};
  make_tree(copy.root(), reversed);
  return copy;
}

// A second copy of `first` that the file system lists in another order.
// Most file systems list by creation order; ext4 lists by a hash of the
// names, the same in every directory, so there the copy goes onto a tmpfs.
std::optional<tree_copy> copy_listed_otherwise(const tree_copy& first) {
  const auto listings = tree_listings(first.root());
  std::vector<std::pair<fs::path, bool>> places = {{fs::temp_directory_path(), true}};
  if (fs::is_directory("/dev/shm")) places.insert(places.end(), {{"/dev/shm", false}, {"/dev/shm", true}});
  for (const auto& [base, reversed] : places) {
    tree_copy copy = copy_in(base, reversed);
    if (tree_listings(copy.root()) != listings) return copy;
  }
  return std::nullopt;
}

// The names in each directory's records, in the archive's order, by the
// directory's path ("" for the start).
std::map<std::string, std::vector<std::string>> names_by_directory(const kiv_archive& archive) {
  std::map<std::string, std::vector<std::string>> names;
  std::vector<std::string> path = {""};
  for (const kiv_record& record : archive.records) {
    if (record.type == static_cast<std::uint8_t>(kiv::record_type::directory_end)) {
      path.pop_back();
      continue;
    }
    names[path.back()].push_back(record.name);
    if (record.type == static_cast<std::uint8_t>(kiv::record_type::directory_start))
      path.push_back(path.back() + record.name + "/");
  }
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

kiv::packed_stamp utc_stamp(std::time_t moment) {
  std::tm utc{};
  gmtime_r(&moment, &utc);
  return kiv::pack_stamp(utc);
}

run_options epoch_run(const std::string& time_zone, const std::string& value, const char* lfn) {
  run_options options;
  options.time_zone = time_zone;
  options.environment = {"SOURCE_DATE_EPOCH=" + value};
  if (lfn != nullptr) options.environment.push_back(std::string("LFN=") + lfn);
  return options;
}

TEST(ReproducibleArchive, SameTreeListedOtherwiseAndInAnotherZoneGivesTheSameArchive) {
  SKIP_UNLESS_POSIX_TOOL("names that differ only in case, and names in UTF-8");
  const tree_copy first = copy_in(fs::temp_directory_path(), false);
  const std::optional<tree_copy> second = copy_listed_otherwise(first);
  if (!second) GTEST_SKIP() << "no file system here lists the same tree in two orders";

  struct names_case {
    const char* label;
    const char* lfn;
  };
  for (const names_case& c : {names_case{"long names", nullptr}, names_case{"short names", "n"}}) {
    SCOPED_TRACE(c.label);
    const run_result one = run_kivpack(first.root(), epoch_run("UTC", std::to_string(epoch), c.lfn));
    const run_result other = run_kivpack(second->root(), epoch_run("JST-9", std::to_string(epoch), c.lfn));
    ASSERT_EQ(one.status, 0) << one.output;
    ASSERT_EQ(other.status, 0) << other.output;
    EXPECT_EQ(other.output, one.output);
    EXPECT_TRUE(other.archive == one.archive) << "the archives differ";

    const kiv_archive archive = read_kiv(one.archive);
    ASSERT_EQ(archive.fault, "");
    const std::map<std::string, std::string> paths = archived_paths(archive);
    std::map<std::string, kiv::packed_stamp> stamps;
    for (const kiv_record& record : archive.records) {
      if (record.type == static_cast<std::uint8_t>(kiv::record_type::file))
        stamps[record.contents] = {record.time, record.date};  // each file holds its path on disk
    }
    for (const std::string& on_disk : tree_paths) {
      if (on_disk.back() == '/') continue;
      SCOPED_TRACE(on_disk);
      const kiv::packed_stamp expected = utc_stamp(std::min(mtime_of(on_disk), epoch));
      EXPECT_TRUE(stamps.count(on_disk) == 1 && stamps[on_disk] == expected);
    }
    if (c.lfn == nullptr) {
      const auto names = names_by_directory(archive);
      EXPECT_EQ(names.at(""), sorted(listing_order(first.root())));
      EXPECT_EQ(names.at("sub/"), sorted(listing_order(first.root() / "sub")));
    } else {
      // The name listed first in byte order keeps the alias both want.
      EXPECT_EQ(paths.at("B.TXT"), "B.TXT");
      EXPECT_EQ(paths.at("B~1.TXT"), "b.txt");
      EXPECT_EQ(paths.at("LONGFI~1.TXT"), "Long File Name One.txt");
      EXPECT_EQ(paths.at("LONGFI~2.TXT"), "Long File Name Two.txt");
    }
  }
}

TEST(ReproducibleArchive, EmptyEpochChangesNothingAndZeroClampsEveryStampTo1980) {
  temporary_directory tree;
  make_tree(tree.path, false);
  run_options unset;
  unset.time_zone = "JST-9";
  const run_result as_today = run_kivpack(tree.path, unset);
  const run_result empty = run_kivpack(tree.path, epoch_run("JST-9", "", nullptr));
  ASSERT_EQ(as_today.status, 0);
  EXPECT_TRUE(empty.archive == as_today.archive);
  for (const kiv_record& record : read_kiv(as_today.archive).records) {
    if (record.contents == "zeta.txt") {
      EXPECT_EQ(record.time, 21 << 11) << "local time in Tokyo";
    }
  }

  const run_result zero = run_kivpack(tree.path, epoch_run("JST-9", "0", nullptr));
  ASSERT_EQ(zero.status, 0);
  for (const kiv_record& record : read_kiv(zero.archive).records) {
    if (record.type != static_cast<std::uint8_t>(kiv::record_type::file)) continue;
    SCOPED_TRACE(record.name);
    EXPECT_EQ(record.time, 0);
    EXPECT_EQ(record.date, (1 << 5) | 1);
  }
}

TEST(ReproducibleArchive, MalformedEpochIsRefusedBeforeAnythingIsReadOrWritten) {
  temporary_directory tree;
  write_file_bytes(tree / "A.TXT", "a");
  write_file_bytes(tree / "output.kiv", "an older archive");
  const auto before = directory_snapshot(tree.path);
  for (const malformed_epoch& c : malformed_epochs) {
    SCOPED_TRACE(c.label);
    const run_result run = run_kivpack(tree.path, epoch_run("UTC", c.value, nullptr));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, console_of(run, {"ERROR! SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"" +
                                           c.shown + "\""}));
    EXPECT_EQ(directory_snapshot(tree.path), before);
  }
}

}  // namespace
}  // namespace kivpack
