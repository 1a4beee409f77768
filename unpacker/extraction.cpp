// SPDX-License-Identifier: MIT
#include "extraction.h"

#include "listing.h"
#include "member_choice.h"
#include "source_date_epoch.h"
#include "tree_position.h"

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kivunpack {
namespace {

constexpr unsigned write_bits = 0222;

struct extraction {
  extraction(entry_walk& walk_, const run_options& options_, bool utc_, int target)
      : walk(walk_),
        con(walk_.con),
        host(walk_.con.host),
        reader(walk_.reader),
        options(options_),
        utc(utc_),
        at(walk_.at),
        directories{target} {}

  entry_walk& walk;
  console& con;
  platform& host;
  archive_reader& reader;
  const run_options& options;
  bool utc;  // stamps are UTC dates and times (SOURCE_DATE_EPOCH is set)
  tree_position& at;
  // The target, then one handle per followed level made so far: a level
  // only on the way to chosen entries is made when the first one comes.
  std::vector<int> directories;
  unsigned read_only_mode = 0;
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
  ex.host.close_directory(ex.directories.back());
  ex.directories.pop_back();
}

// Where a file's contents go: straight under its name, or, when -o
// replaces an old file, under a name aside that takes the old one's place
// only once the new file is whole, so that damage never costs the old one.
struct new_file {
  opened file;
  std::string aside;  // empty when written under its own name
};

// Where the name is taken: a link or a directory stays; a file stays
// unless -o asks to replace it, by a new file put in its place rather than
// by writing into the old one, whose other names may lie outside the target.
// -n leaves a file as it is without a word.
new_file replace_existing(extraction& ex, const std::string& name, const std::string& disk) {
  const entry_kind found = ex.host.find_entry(ex.directories.back(), disk);
  if (found == entry_kind::link) {
    warn_about(ex, name, false, "is a symbolic link in the target, left as it is");
  } else if (found == entry_kind::directory) {
    warn_about(ex, name, false, "exists as a directory, left as it is");
  } else if (!ex.options.replace_files) {
    if (!ex.options.keep_files) warn_about(ex, name, false, "exists, left as it is (-o replaces it)");
  } else {
    new_file made;
    made.file = ex.host.create_aside_file(ex.directories.back(), made.aside);
    return made;
  }
  return {};
}

new_file create_entry_file(extraction& ex, const std::string& name, const std::string& disk) {
  new_file made{ex.host.create_file(ex.directories.back(), disk), ""};
  if (made.file.handle < 0 && made.file.error == EEXIST) made = replace_existing(ex, name, disk);
  if (made.file.handle < 0 && made.file.error != 0)
    warn_about(ex, name, false, "cannot be created: " + reason(ex, made.file.error));
  return made;
}

// Writes the contents as they come out of the archive's buffer; 0, or the
// reason the first failed write gave. The rest is read and dropped.
int write_contents(extraction& ex, int file) {
  int error = 0;
  for (auto piece = read_contents(ex.reader); !piece.empty(); piece = read_contents(ex.reader)) {
    if (error == 0) error = ex.host.write_file(file, piece.data(), piece.size());
  }
  return error;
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

// The time, the host's attributes, then the mode: a read-only file loses
// every write bit.
void finish_file(extraction& ex, const record& entry, int file) {
  if (const auto modified = time_of(ex, entry.stamp)) {
    if (const int error = ex.host.set_file_time(file, *modified); error != 0)
      warn_about(ex, entry.name, false, "keeps the time of its extraction: " + reason(ex, error));
  }
  if (const int error = ex.host.set_dos_attributes(file, entry.attribute); error != 0)
    warn_about(ex, entry.name, false, "keeps no hidden or system attribute: " + reason(ex, error));
  if ((entry.attribute & kiv::attribute::read_only) != 0) {
    if (const int error = ex.host.set_file_mode(file, ex.read_only_mode); error != 0)
      warn_about(ex, entry.name, false, "stays writable: " + reason(ex, error));
  }
}

// Never left under its name with less than the archive holds: what was
// written goes, and an old file that it was to replace stays. Gives how
// that went, to follow the reason the file was not extracted.
std::string remove_unfinished(extraction& ex, const std::string& disk, const new_file& made) {
  const std::string& written_as = made.aside.empty() ? disk : made.aside;
  const int removed = ex.host.remove_file(ex.directories.back(), written_as);
  ex.host.keep_file();
  if (removed != 0)
    return "; " + (made.aside.empty() ? "" : made.aside + " ") + "cannot be removed: " + reason(ex, removed);
  return made.aside.empty() ? "; removed" : "; the old file is kept";
}

// Why the file could not be made whole, to go before what became of it.
std::string failure_text(extraction& ex, bool whole, int error) {
  const damage& fault = ex.reader.fault;
  if (fault.kind == damage_kind::read_failed)
    return "cannot be read from the archive: " + reason(ex, fault.error_number);
  if (fault.kind != damage_kind::none) return "is cut short by the archive's end";
  if (whole) return "cannot take the old file's place: " + reason(ex, error);
  return "cannot be written: " + reason(ex, error);
}

void extract_file(extraction& ex) {
  const record& entry = ex.walk.entry;
  if (!make_pending_levels(ex)) return;
  check_stamp(ex.con, ex.at, entry);
  const std::string& disk = name_on_disk(ex.walk, entry.name);
  const new_file made = create_entry_file(ex, entry.name, disk);
  if (made.file.handle < 0) return;
  int error = write_contents(ex, made.file.handle);
  const bool cut_short = ex.reader.fault.kind != damage_kind::none;
  if (error == 0 && !cut_short) finish_file(ex, entry, made.file.handle);
  const int closed = ex.host.close_file(made.file.handle);
  if (error == 0) error = closed;
  const bool whole = error == 0 && !cut_short;
  if (whole && !made.aside.empty()) error = ex.host.rename_file(ex.directories.back(), made.aside, disk);
  if (whole && error == 0) {
    ex.host.keep_file();
    ++ex.files_extracted;
    return;
  }
  warn_about(ex, entry.name, false, failure_text(ex, whole, error) + remove_unfinished(ex, disk, made));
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
  extraction ex(walk, options, epoch.has_value(), target.handle);
  ex.read_only_mode = (0666 & ~host.creation_mask()) & ~write_bits;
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
  }
  // Damage leaves levels open; their handles go all the same.
  for (const int dir : ex.directories) host.close_directory(dir);
  if (!walk.reader.finished) return false;
  print_summary(ex);
  return ex.all_extracted;
}

}  // namespace kivunpack
