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

struct listing_counts {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t bytes = 0;
  bool all_listed = true;
};

void list_directory_start(console& con, tree_position& at, const record& start, listing_counts& counts) {
  if (passing_over(at)) {
    pass_over_level(at);
    return;
  }
  if (at_deepest_level(at)) {
    print_warning(con, quoted_path(at, start.name, true) + " lies too deep to follow; not listed, with all it holds");
    pass_over_level(at);
    counts.all_listed = false;
    return;
  }
  print_line(con, std::string(directory_columns) + shown_path(at, start.name, true));
  ++counts.directories;
  follow_level(at, start.name);
}

void list_file(console& con, const tree_position& at, const record& file, listing_counts& counts) {
  if (passing_over(at)) return;
  const std::string path = shown_path(at, file.name, false);
  check_stamp(con, at, file);
  print_line(con, file_columns(file) + path);
  ++counts.files;
  counts.bytes += file.size;
}

}  // namespace

bool check_stamp(console& con, const tree_position& at, const record& file) {
  std::tm local;
  if (kiv::unpack_stamp(file.stamp, local)) return true;
  print_warning(con, quoted_path(at, file.name, false) + " has no valid date and time (record at offset " +
                         std::to_string(file.offset) + ")");
  return false;
}

bool list_archive(console& con, archive_reader& reader) {
  tree_position at;
  listing_counts counts;
  record next;
  while (read_record(reader, next)) {
    if (next.type == kiv::record_type::file) {
      list_file(con, at, next, counts);
    } else if (next.type == kiv::record_type::directory_start) {
      list_directory_start(con, at, next, counts);
    } else {
      leave_level(at);
    }
  }
  if (!reader.finished) return false;
  print_line(con, std::to_string(counts.files) + " files, " + std::to_string(counts.directories) +
                      " directories, total " + std::to_string(counts.bytes) + " bytes");
  return counts.all_listed;
}

bool test_archive(console& con, archive_reader& reader, std::string_view shown_name) {
  const tree_position top;
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  record next;
  while (read_record(reader, next)) {
    if (next.type == kiv::record_type::file) {
      // No path is kept here, so that any depth can be checked.
      check_stamp(con, top, next);
      ++files;
    } else if (next.type == kiv::record_type::directory_start) {
      ++directories;
    }
  }
  if (!reader.finished) return false;
  print_line(con, "No errors in " + std::string(shown_name) + ": " + std::to_string(files) + " files, " +
                      std::to_string(directories) + " directories");
  return true;
}

}  // namespace kivunpack
