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

void list_directory_start(console& con, tree_position& at, const record& start, listing_counts& counts) {
  if (passing_over(at)) {
    ++counts.skipped;
    return pass_over_level(at);
  }
  if (!skip_reason(at, start.name, true).empty()) {
    print_entry_line(con, std::string(directory_columns) += skipped_mark, at, start.name, true, "");
    pass_over_level(at);
    ++counts.skipped;
    return;
  }
  print_entry_line(con, std::string(directory_columns) += made_mark, at, start.name, true, "");
  ++counts.directories;
  follow_level(at, start.name);
}

void list_file(console& con, const tree_position& at, const record& file, listing_counts& counts) {
  if (passing_over(at)) {
    ++counts.skipped;
    return;
  }
  if (!skip_reason(at, file.name, false).empty()) {
    print_entry_line(con, file_columns(file) += skipped_mark, at, file.name, false, "");
    ++counts.skipped;
    return;
  }
  check_stamp(con, at, file);
  print_entry_line(con, file_columns(file) += made_mark, at, file.name, false, "");
  ++counts.files;
  counts.bytes += file.size;
}

// The warning of -t for an entry that extraction would pass over.
void warn_skipped(console& con, const tree_position& at, const record& entry, bool directory, std::string_view reason) {
  std::string what(reason);
  what += directory ? "; extraction skips it with all it holds" : "; extraction skips it";
  print_entry_warning(con, at, entry.name, directory,
                      what + " (record at offset " + std::to_string(entry.offset) + ")");
}

struct check_counts {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t skipped = 0;
};

// Follows the tree as extraction would, to name what it would skip.
void check_entry(console& con, tree_position& at, const record& entry, check_counts& counts) {
  if (entry.type == kiv::record_type::directory_end) {
    leave_level(at);
    return;
  }
  const bool directory = entry.type == kiv::record_type::directory_start;
  ++(directory ? counts.directories : counts.files);
  if (passing_over(at)) {
    ++counts.skipped;
    if (directory) pass_over_level(at);
    return;
  }
  const std::string_view reason = skip_reason(at, entry.name, directory);
  if (!reason.empty()) {
    warn_skipped(con, at, entry, directory, reason);
    ++counts.skipped;
    if (directory) pass_over_level(at);
  } else if (directory) {
    follow_level(at, entry.name);
  } else {
    check_stamp(con, at, entry);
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

bool list_archive(console& con, archive_reader& reader) {
  tree_position at;
  listing_counts counts;
  record next;
  // Once standard output fails, nothing more can be listed.
  while (con.output_error == 0 && read_record(reader, next)) {
    if (next.type == kiv::record_type::file) {
      list_file(con, at, next, counts);
    } else if (next.type == kiv::record_type::directory_start) {
      list_directory_start(con, at, next, counts);
    } else {
      leave_level(at);
    }
  }
  if (!reader.finished) return false;
  std::string totals = std::to_string(counts.files) + " files, " + std::to_string(counts.directories) +
                       " directories, total " + std::to_string(counts.bytes) + " bytes";
  if (counts.skipped > 0) totals += "; extraction skips " + std::to_string(counts.skipped) + " more entries";
  print_line(con, totals);
  return counts.skipped == 0;
}

bool test_archive(console& con, archive_reader& reader, std::string_view shown_name) {
  tree_position at;
  check_counts counts;
  record next;
  while (read_record(reader, next)) check_entry(con, at, next, counts);
  if (!reader.finished) return false;
  const std::string entries =
      std::to_string(counts.files) + " files, " + std::to_string(counts.directories) + " directories";
  if (counts.skipped == 0) {
    print_line(con, "No errors in " + std::string(shown_name) + ": " + entries);
    return true;
  }
  print_line(con, std::string(shown_name) + " is whole, but extraction skips " + std::to_string(counts.skipped) +
                      " of its entries: " + entries);
  return false;
}

}  // namespace kivunpack
