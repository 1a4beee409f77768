// SPDX-License-Identifier: MIT
#include "listing.h"

#include <cstdio>
#include <ctime>

namespace kivunpack {
namespace {

// Attributes, size, date and time in fixed columns, so that the paths
// line up: "-R-A       1234 2001-01-01 12:00:00 ".
std::string file_columns(const record& file) {
  const auto bit = [&](std::uint8_t mask, char letter) { return (file.attribute & mask) != 0 ? letter : '-'; };
  const unsigned time = file.stamp.time;
  const unsigned date = file.stamp.date;
  char text[64];
  std::snprintf(text, sizeof text, "-%c%c%c %10u %04u-%02u-%02u %02u:%02u:%02u ", bit(kiv::attribute::read_only, 'R'),
                bit(kiv::attribute::hidden, 'H'), bit(kiv::attribute::archive, 'A'), unsigned{file.size},
                1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return text;
}

// A directory record has no attributes, size, date or time of its own.
constexpr std::string_view directory_columns = "D---                                ";

// The column before the path says whether extraction makes the entry. It
// stands where no name can, so that every line reads one way only; a
// skipped directory's contents are not listed, as they are not made either.
constexpr std::string_view made_mark = "        ";
constexpr std::string_view skipped_mark = "skipped ";

struct listing_counts {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t bytes = 0;
  std::uint64_t skipped = 0;  // every entry extraction passes over, inside skipped directories too
};

// The warning of -t, -1 and -0 for an entry that extraction would pass over.
void warn_skipped(console& con, const tree_position& at, const record& entry, bool directory, std::string_view reason) {
  std::string what(reason);
  what += directory ? "; extraction skips it with all it holds" : "; extraction skips it";
  print_entry_warning(con, at, entry.name, directory,
                      what + " (record at offset " + std::to_string(entry.offset) + ")");
}

// One entry's line in the listing `mode` asks for; -1 and -0 leave out
// what extraction skips, and say so on standard error.
void list_entry(entry_walk& walk, run_mode mode, const walk_step& step) {
  console& con = walk.con;
  const record& entry = walk.entry;
  const bool skipped = step.kind == step_kind::skipped;
  if (mode != run_mode::list && skipped) {
    warn_skipped(con, walk.at, entry, step.directory, step.skipped);
  } else if (mode == run_mode::nul_list) {
    print_raw_path(con, walk.at, entry.name, step.directory);
  } else if (mode == run_mode::bare_list) {
    print_entry_line(con, "", walk.at, entry.name, step.directory, "");
  } else {
    std::string columns = step.directory ? std::string(directory_columns) : file_columns(entry);
    columns += skipped ? skipped_mark : made_mark;
    print_entry_line(con, columns, walk.at, entry.name, step.directory, "");
  }
}

void list_step(entry_walk& walk, run_mode mode, const walk_step& step, listing_counts& counts) {
  if (step.kind == step_kind::inside_skipped) {
    ++counts.skipped;
    return;
  }
  if (step.kind == step_kind::level_left || !step.chosen) return enter_directory(walk, step);
  if (step.kind == step_kind::file) check_stamp(walk.con, walk.at, walk.entry);
  list_entry(walk, mode, step);
  if (step.kind == step_kind::skipped) {
    ++counts.skipped;
  } else if (step.directory) {
    ++counts.directories;
    enter_directory(walk, step);
  } else {
    ++counts.files;
    counts.bytes += walk.entry.size;
  }
}

struct check_counts {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t skipped = 0;
};

// Follows the tree as extraction would, to name what it would skip.
void check_entry(entry_walk& walk, const walk_step& step, check_counts& counts) {
  if (step.kind == step_kind::level_left) return;
  if (!step.chosen) return enter_directory(walk, step);
  ++(step.directory ? counts.directories : counts.files);
  if (step.kind == step_kind::inside_skipped) {
    ++counts.skipped;
  } else if (step.kind == step_kind::skipped) {
    warn_skipped(walk.con, walk.at, walk.entry, step.directory, step.skipped);
    ++counts.skipped;
  } else if (step.directory) {
    enter_directory(walk, step);
  } else {
    check_stamp(walk.con, walk.at, walk.entry);
  }
}

}  // namespace

bool check_stamp(console& con, const tree_position& at, const record& file) {
  std::tm local;
  if (kiv::unpack_stamp(file.stamp, local)) return true;
  print_entry_warning(con, at, file.name, false,
                      "has no valid date and time (record at offset " + std::to_string(file.offset) + ")");
  return false;
}

bool list_archive(entry_walk& walk, run_mode mode) {
  listing_counts counts;
  walk.count_inside_skipped = true;
  walk_step step;
  // Once standard output fails, nothing more can be listed.
  while (walk.con.output_error == 0 && next_step(walk, step)) list_step(walk, mode, step, counts);
  if (!walk.reader.finished) return false;
  if (mode == run_mode::list) {
    std::string totals = std::to_string(counts.files) + " files, " + std::to_string(counts.directories) +
                         " directories, total " + std::to_string(counts.bytes) + " bytes";
    if (counts.skipped > 0) totals += "; extraction skips " + std::to_string(counts.skipped) + " more entries";
    print_line(walk.con, totals);
  }
  return counts.skipped == 0;
}

bool test_archive(entry_walk& walk, std::string_view shown_name) {
  check_counts counts;
  walk.count_inside_skipped = true;
  walk_step step;
  while (next_step(walk, step)) check_entry(walk, step, counts);
  if (!walk.reader.finished) return false;
  const std::string entries =
      std::to_string(counts.files) + " files, " + std::to_string(counts.directories) + " directories";
  if (counts.skipped == 0) {
    print_line(walk.con, "No errors in " + std::string(shown_name) + ": " + entries);
    return true;
  }
  print_line(walk.con, std::string(shown_name) + " is whole, but extraction skips " + std::to_string(counts.skipped) +
                           " of its entries: " + entries);
  return false;
}

}  // namespace kivunpack
