// SPDX-License-Identifier: MIT
#include "extraction.h"

#include "file_making.h"
#include "file_writers.h"
#include "listing.h"
#include "member_choice.h"
#include "source_date_epoch.h"
#include "tree_position.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kivunpack {
namespace {

constexpr unsigned write_bits = 0222;

struct extraction {
  extraction(entry_walk& walk_, bool utc_, int target)
      : walk(walk_),
        con(walk_.con),
        host(walk_.con.host),
        reader(walk_.reader),
        utc(utc_),
        at(walk_.at),
        directories{target} {}

  entry_walk& walk;
  console& con;
  platform& host;
  archive_reader& reader;
  bool utc;  // stamps are UTC dates and times (SOURCE_DATE_EPOCH is set)
  tree_position& at;
  // The target, then one handle per followed level made so far: a level
  // only on the way to chosen entries is made when the first one comes.
  std::vector<int> directories;
  making_rules rules;
  file_writers* writers = nullptr;  // null where the reader makes every file
  std::uint64_t files_extracted = 0;
  std::uint64_t directories_created = 0;
  bool all_extracted = true;
  // Neighbouring files mostly share a stamp, and mktime is not cheap.
  kiv::packed_stamp last_stamp;
  std::optional<std::time_t> last_time;
};

void warn_about(extraction& ex, const std::string& name, bool directory, const std::string& what) {
  print_entry_warning(ex.con, ex.at, name, directory, what);
  ex.all_extracted = false;
}

std::string reason(extraction& ex, int error) {
  return ex.host.error_text(error);
}

// Warns about a directory of `where` that is skipped with all it holds;
// false, for the caller to pass it over.
bool refuse_directory(extraction& ex, const tree_position& where, const std::string& name, const std::string& why) {
  print_entry_warning(ex.con, where, name, true, why + "; skipped with all it holds");
  ex.all_extracted = false;
  return false;
}

// Why a name that is there cannot be entered as a directory.
std::string directory_refusal(extraction& ex, const std::string& name, int error) {
  switch (ex.host.find_entry(ex.directories.back(), name)) {
    case entry_kind::link:
      return "is a symbolic link in the target, left as it is";
    case entry_kind::other:
      return "exists and is not a directory";
    default:
      return "cannot be opened: " + reason(ex, error);
  }
}

void announce_directory(extraction& ex, const tree_position& where, const std::string& name) {
  std::string line(where.level_starts.size() + 1, ' ');
  line += "Creating ";
  append_escaped(line, name);
  line += "...";
  print_line(ex.con, line);
  ++ex.directories_created;
}

// A directory made here that cannot be entered (no handle is left, say)
// holds nothing yet, and goes again.
std::string unenterable_directory(extraction& ex, const std::string& name, int error) {
  const std::string why = "cannot be entered: " + reason(ex, error);
  if (const int removed = ex.host.remove_directory(ex.directories.back(), name); removed != 0)
    return why + "; it stays empty, as it cannot be removed: " + reason(ex, removed);
  return why + "; removed again";
}

// Makes the directory `name` of `where` in the innermost level made, or
// merges into it, and holds its handle; false, warned about, when it
// cannot be entered.
bool make_level(extraction& ex, const tree_position& where, const std::string& name) {
  if (ex.writers != nullptr) clear_the_way(*ex.writers, name_key(where, name));
  const std::string& disk = name_on_disk(ex.walk, name);
  const int made = ex.host.make_directory(ex.directories.back(), disk);
  if (made != 0 && made != EEXIST) return refuse_directory(ex, where, name, "cannot be created: " + reason(ex, made));
  // Made or there before, it is entered only if it is a real directory.
  const opened dir = ex.host.open_directory(ex.directories.back(), disk);
  if (dir.handle < 0 && made == 0) return refuse_directory(ex, where, name, unenterable_directory(ex, disk, dir.error));
  if (dir.handle < 0) return refuse_directory(ex, where, name, directory_refusal(ex, disk, dir.error));
  if (made == 0) announce_directory(ex, where, name);
  ex.directories.push_back(dir.handle);
  return true;
}

bool make_pending_levels(extraction& ex) {
  return open_pending_levels(
      ex.walk, ex.directories.size() - 1,
      [&](const tree_position& where, const std::string& name) { return make_level(ex, where, name); });
}

void start_directory(extraction& ex, const walk_step& step) {
  const std::string& name = ex.walk.entry.name;
  if (!step.chosen) return enter_directory(ex.walk, step);
  if (!make_pending_levels(ex) || !make_level(ex, ex.at, name)) return skip_directory(ex.walk, false);
  enter_directory(ex.walk, step);
}

void end_directory(extraction& ex) {
  if (ex.directories.size() - 1 <= ex.at.level_starts.size()) return;
  if (ex.writers != nullptr) {
    close_directory_after_writers(*ex.writers, ex.directories.back());
  } else {
    ex.host.close_directory(ex.directories.back());
  }
  ex.directories.pop_back();
}

// The moment a stamp stands for, in local time or, as kivpack stamps under
// SOURCE_DATE_EPOCH, in UTC; none for a stamp that holds no valid date and
// time.
std::optional<std::time_t> time_of(extraction& ex, kiv::packed_stamp stamp) {
  if (!ex.last_time || stamp != ex.last_stamp) {
    std::tm date_and_time;
    if (!kiv::unpack_stamp(stamp, date_and_time)) return std::nullopt;
    ex.last_stamp = stamp;
    ex.last_time = ex.utc ? common::utc_moment(date_and_time) : std::mktime(&date_and_time);
  }
  return ex.last_time;
}

// Makes the file as it is read, its contents written from the reader's
// buffer: every file where no writer runs, and a large one where they do.
void make_file_here(extraction& ex, const std::string& disk, std::optional<std::time_t> modified) {
  const record& entry = ex.walk.entry;
  if (ex.writers != nullptr) clear_the_way(*ex.writers, name_key(ex.at, entry.name));
  const file_to_make file{ex.directories.back(), &disk, entry.attribute, modified};
  file_in_making making = start_file(ex.host, ex.rules, file);
  bool whole = false;
  if (making.file.handle >= 0) {
    for (auto piece = read_contents(ex.reader); !piece.empty(); piece = read_contents(ex.reader))
      write_piece(ex.host, making, piece);
    whole = end_file(ex.host, ex.rules, file, making, ex.reader.fault);
  }
  for (const std::string& what : making.said) warn_about(ex, entry.name, false, what);
  if (whole) ++ex.files_extracted;
}

void extract_file(extraction& ex) {
  const record& entry = ex.walk.entry;
  if (!make_pending_levels(ex)) return;
  check_stamp(ex.con, ex.at, entry);
  const std::string& disk = name_on_disk(ex.walk, entry.name);
  const std::optional<std::time_t> modified = time_of(ex, entry.stamp);
  if (ex.writers != nullptr && entry.size <= largest_handed_file) {
    hand_file(*ex.writers, ex.reader, ex.directories.back(), ex.at, entry, disk, modified);
  } else {
    make_file_here(ex, disk, modified);
  }
}

// KIVUNPACK_WRITERS, else one writer per core, at most most_writers; with
// one, the reader makes every file itself. None, said, for a value that is
// no such number.
std::optional<unsigned> count_writers(console& con) {
  const char* given = con.host.environment_value("KIVUNPACK_WRITERS");
  if (given == nullptr) return std::clamp(con.host.core_count(), 1u, most_writers);
  const std::string_view text(given);
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error == std::errc() && end == text.data() + text.size() && count >= 1 && count <= most_writers) return count;
  std::string shown;
  append_escaped(shown, text);
  print_warning(
      con, "KIVUNPACK_WRITERS must be a number from 1 to " + std::to_string(most_writers) + ", not \"" + shown + "\"");
  return std::nullopt;
}

void print_summary(extraction& ex) {
  const std::uint64_t total = ex.files_extracted + ex.directories_created;
  print_line(ex.con, std::to_string(ex.files_extracted) + " files extracted, " +
                         std::to_string(ex.directories_created) + " directories created, total " +
                         std::to_string(total) + " entries.");
}

}  // namespace

bool extract_archive(entry_walk& walk, const run_options& options, std::optional<std::time_t> epoch) {
  console& con = walk.con;
  platform& host = con.host;
  const std::optional<unsigned> writer_count = count_writers(con);
  if (!writer_count) return false;
  const opened target = host.open_target(options.target);
  if (target.handle < 0) {
    std::string line = "cannot extract into \"";
    append_escaped(line, options.target);
    print_warning(con, line + "\": " + host.error_text(target.error));
    return false;
  }
  std::string message;
  append_escaped(message, walk.reader.unpack_message);
  print_line(con, message);
  extraction ex(walk, epoch.has_value(), target.handle);
  ex.rules = {options.replace_files, options.keep_files, (0666 & ~host.creation_mask()) & ~write_bits};
  std::optional<file_writers> writers;
  if (*writer_count > 1) {
    writers.emplace(con, ex.rules);
    if (start_writers(*writers, *writer_count)) ex.writers = &*writers;
  }
  walk_step step;
  while (next_step(walk, step)) {
    if (step.kind == step_kind::file) {
      extract_file(ex);
    } else if (step.kind == step_kind::directory) {
      start_directory(ex, step);
    } else if (step.kind == step_kind::skipped) {
      warn_about_skipped(walk, step);
      ex.all_extracted = false;
    } else {
      end_directory(ex);
    }
    if (ex.writers != nullptr) keep_pace(*ex.writers);
  }
  if (ex.writers != nullptr) {
    finish_writers(*ex.writers);
    ex.files_extracted += ex.writers->files_made;
    ex.all_extracted = ex.all_extracted && ex.writers->all_made;
  }
  // Damage leaves levels open; their handles go all the same.
  for (const int dir : ex.directories) host.close_directory(dir);
  if (!walk.reader.finished) return false;
  print_summary(ex);
  return ex.all_extracted;
}

}  // namespace kivunpack
