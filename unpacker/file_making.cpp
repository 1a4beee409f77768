// SPDX-License-Identifier: MIT
#include "file_making.h"

#include <cerrno>

namespace kivunpack {
namespace {

// Where the name is taken: a link or a directory stays; a file stays
// unless -o asks to replace it, by a new file put in its place rather than
// by writing into the old one, whose other names may lie outside the target.
// -n leaves a file as it is without a word.
void replace_existing(platform& host, const making_rules& rules, const file_to_make& file, file_in_making& making) {
  const entry_kind found = host.find_entry(file.dir, *file.disk);
  making.file = {};
  if (found == entry_kind::link) {
    making.said.emplace_back("is a symbolic link in the target, left as it is");
  } else if (found == entry_kind::directory) {
    making.said.emplace_back("exists as a directory, left as it is");
  } else if (!rules.replace_files) {
    if (!rules.keep_files) making.said.emplace_back("exists, left as it is (-o replaces it)");
  } else {
    making.file = host.create_aside_file(file.dir, making.aside);
  }
}

// The time, the host's attributes, then the mode: a read-only file loses
// every write bit.
void set_time_and_mode(platform& host, const making_rules& rules, const file_to_make& file, file_in_making& making) {
  if (file.modified) {
    if (const int error = host.set_file_time(making.file.handle, *file.modified); error != 0)
      making.said.push_back("keeps the time of its extraction: " + host.error_text(error));
  }
  if (const int error = host.set_dos_attributes(making.file.handle, file.attribute); error != 0)
    making.said.push_back("keeps no hidden or system attribute: " + host.error_text(error));
  if ((file.attribute & kiv::attribute::read_only) != 0) {
    if (const int error = host.set_file_mode(making.file.handle, rules.read_only_mode); error != 0)
      making.said.push_back("stays writable: " + host.error_text(error));
  }
}

// Never left under its name with less than the archive holds: what was
// written goes, and an old file that it was to replace stays. Gives how
// that went, to follow the reason the file was not extracted.
std::string remove_unfinished(platform& host, const file_to_make& file, const file_in_making& making) {
  const std::string& written_as = making.aside.empty() ? *file.disk : making.aside;
  const int removed = host.remove_file(file.dir, written_as);
  host.keep_file();
  if (removed != 0)
    return "; " + (making.aside.empty() ? "" : making.aside + " ") + "cannot be removed: " + host.error_text(removed);
  return making.aside.empty() ? "; removed" : "; the old file is kept";
}

// Why the file could not be made whole, to go before what became of it.
std::string failure_text(platform& host, const damage& ending, bool whole, int error) {
  if (ending.kind == damage_kind::read_failed)
    return "cannot be read from the archive: " + host.error_text(ending.error_number);
  if (ending.kind != damage_kind::none) return "is cut short by the archive's end";
  if (whole) return "cannot take the old file's place: " + host.error_text(error);
  return "cannot be written: " + host.error_text(error);
}

}  // namespace

file_in_making start_file(platform& host, const making_rules& rules, const file_to_make& file) {
  file_in_making making;
  making.file = host.create_file(file.dir, *file.disk);
  if (making.file.handle < 0 && making.file.error == EEXIST) replace_existing(host, rules, file, making);
  if (making.file.handle < 0 && making.file.error != 0)
    making.said.push_back("cannot be created: " + host.error_text(making.file.error));
  return making;
}

void write_piece(platform& host, file_in_making& making, std::span<const unsigned char> piece) {
  if (making.error == 0) making.error = host.write_file(making.file.handle, piece.data(), piece.size());
}

bool end_file(platform& host, const making_rules& rules, const file_to_make& file, file_in_making& making,
              const damage& ending) {
  const bool cut_short = ending.kind != damage_kind::none;
  int error = making.error;
  if (error == 0 && !cut_short) set_time_and_mode(host, rules, file, making);
  const int closed = host.close_file(making.file.handle);
  if (error == 0) error = closed;
  const bool whole = error == 0 && !cut_short;
  if (whole && !making.aside.empty()) error = host.rename_file(file.dir, making.aside, *file.disk);
  if (whole && error == 0) {
    host.keep_file();
    return true;
  }
  making.said.push_back(failure_text(host, ending, whole, error) + remove_unfinished(host, file, making));
  return false;
}

}  // namespace kivunpack
