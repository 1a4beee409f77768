// SPDX-License-Identifier: MIT
#include "comparison.h"

#include "modification_stamp.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kivunpack {
namespace {

struct comparison {
  comparison(entry_walk& walk_, std::optional<std::time_t> epoch_, int tree)
      : walk(walk_),
        con(walk_.con),
        host(walk_.con.host),
        at(walk_.at),
        epoch(epoch_),
        directories{tree},
        bytes(walk_.reader.buffer.size()) {}

  entry_walk& walk;
  console& con;
  platform& host;
  tree_position& at;
  std::optional<std::time_t> epoch;
  // The tree, then one handle per followed level opened so far.
  std::vector<int> directories;
  std::vector<unsigned char> bytes;  // a piece of a file, as large as a piece of the archive
  std::uint64_t files = 0;
  std::uint64_t directories_compared = 0;
  std::uint64_t differences = 0;
  bool all_compared = true;
  // Neighbouring files mostly share a time, and localtime is not cheap.
  std::optional<std::time_t> last_modified;
  kiv::packed_stamp last_stamp;
};

void report(comparison& cmp, const tree_position& where, const std::string& name, bool directory,
            std::string_view what) {
  print_entry_line(cmp.con, "", where, name, directory, std::string(": ").append(what));
  ++cmp.differences;
}

void warn_about(comparison& cmp, const tree_position& where, const std::string& name, bool directory,
                const std::string& what) {
  print_entry_warning(cmp.con, where, name, directory, what);
  cmp.all_compared = false;
}

// Opens the directory `name` of `where` in the innermost level opened and
// holds its handle; false, with what stands in its place told, when it
// cannot.
bool open_level(comparison& cmp, const tree_position& where, const std::string& name) {
  const opened dir = cmp.host.open_directory(cmp.directories.back(), name_on_disk(cmp.walk, name));
  if (dir.handle >= 0) {
    cmp.directories.push_back(dir.handle);
    return true;
  }
  if (dir.error == ENOENT) {
    report(cmp, where, name, true, "is missing");
  } else if (dir.error == ELOOP || dir.error == ENOTDIR) {
    report(cmp, where, name, true, "is not a directory");
  } else {
    warn_about(cmp, where, name, true, "cannot be read: " + cmp.host.error_text(dir.error) + "; not compared");
  }
  return false;
}

bool open_pending(comparison& cmp) {
  return open_pending_levels(
      cmp.walk, cmp.directories.size() - 1,
      [&](const tree_position& where, const std::string& name) { return open_level(cmp, where, name); });
}

void compare_directory(comparison& cmp, const walk_step& step) {
  const std::string& name = cmp.walk.entry.name;
  if (!step.chosen) return enter_directory(cmp.walk, step);
  if (!open_pending(cmp)) return skip_directory(cmp.walk, false);
  ++cmp.directories_compared;
  if (!open_level(cmp, cmp.at, name)) return skip_directory(cmp.walk, false);
  enter_directory(cmp.walk, step);
}

void leave_directory(comparison& cmp) {
  if (cmp.directories.size() - 1 <= cmp.at.level_starts.size()) return;
  cmp.host.close_directory(cmp.directories.back());
  cmp.directories.pop_back();
}

// Reads the file along the archive's pieces of its contents; 0, or the
// reason a read failed. `same` is false at the first byte that differs.
int compare_contents(comparison& cmp, int file, bool& same) {
  same = true;
  for (auto piece = read_contents(cmp.walk.reader); same && !piece.empty(); piece = read_contents(cmp.walk.reader)) {
    std::size_t got = 0;
    while (got < piece.size()) {
      const long read = cmp.host.read_file(file, cmp.bytes.data() + got, piece.size() - got);
      if (read < 0) return errno;
      if (read == 0) break;
      got += static_cast<std::size_t>(read);
    }
    same = got == piece.size() && std::memcmp(cmp.bytes.data(), piece.data(), got) == 0;
  }
  return 0;
}

kiv::packed_stamp stamp_of(comparison& cmp, std::time_t modified) {
  if (cmp.last_modified != modified) {
    cmp.last_stamp = common::modification_stamp(modified, cmp.epoch, [](std::time_t moment, std::tm& local) {
      return localtime_r(&moment, &local) != nullptr;
    });
    cmp.last_modified = modified;
  }
  return cmp.last_stamp;
}

// Reads the file of the tree that `facts` describe, when it may, and
// compares its contents with the archive's; what stops it is warned about.
void compare_file_contents(comparison& cmp, const std::string& disk, const file_facts& facts) {
  const record& entry = cmp.walk.entry;
  const opened file = cmp.host.open_file(cmp.directories.back(), disk);
  if (file.handle < 0)
    return warn_about(cmp, cmp.at, entry.name, false,
                      "cannot be read: " + cmp.host.error_text(file.error) + "; contents not compared");
  file_facts now;
  bool same = true;
  int error = cmp.host.describe_file(file.handle, now);
  if (error == 0 && (!now.regular || now.size != facts.size)) {
    warn_about(cmp, cmp.at, entry.name, false, "changed while it was compared; contents not compared");
  } else if (error == 0) {
    error = compare_contents(cmp, file.handle, same);
  }
  static_cast<void>(cmp.host.close_file(file.handle));
  if (error != 0) return warn_about(cmp, cmp.at, entry.name, false, "cannot be read: " + cmp.host.error_text(error));
  // Damage cuts the archive's contents short: there is nothing to say.
  if (!same && cmp.walk.reader.fault.kind == damage_kind::none)
    report(cmp, cmp.at, entry.name, false, "contents differ");
}

// The entry of the tree is looked at before it is opened, its link not
// followed: what it is, its size, time and write bit come from that, and
// only a regular file of the archive's size is read.
void compare_file(comparison& cmp) {
  const record& entry = cmp.walk.entry;
  if (!open_pending(cmp)) return;
  ++cmp.files;
  const std::string& disk = name_on_disk(cmp.walk, entry.name);
  file_facts facts;
  if (const int error = cmp.host.describe_entry(cmp.directories.back(), disk, facts); error != 0) {
    if (error == ENOENT) return report(cmp, cmp.at, entry.name, false, "is missing");
    return warn_about(cmp, cmp.at, entry.name, false, "cannot be read: " + cmp.host.error_text(error));
  }
  if (!facts.regular) return report(cmp, cmp.at, entry.name, false, "is not a file");
  if (facts.size != entry.size) {
    report(cmp, cmp.at, entry.name, false, "size differs");
  } else {
    compare_file_contents(cmp, disk, facts);
    if (cmp.walk.reader.fault.kind != damage_kind::none) return;
  }
  if (stamp_of(cmp, facts.modified) != entry.stamp) report(cmp, cmp.at, entry.name, false, "modification time differs");
  if (facts.owner_may_write != ((entry.attribute & kiv::attribute::read_only) == 0))
    report(cmp, cmp.at, entry.name, false, "read-only attribute differs");
}

}  // namespace

bool compare_archive(entry_walk& walk, const run_options& options, std::optional<std::time_t> epoch) {
  console& con = walk.con;
  const opened tree = con.host.open_tree(options.target);
  if (tree.handle < 0) {
    std::string line = "cannot compare with \"";
    append_escaped(line, options.target);
    print_warning(con, line + "\": " + con.host.error_text(tree.error));
    return false;
  }
  comparison cmp(walk, epoch, tree.handle);
  walk_step step;
  while (con.output_error == 0 && next_step(walk, step)) {
    if (step.kind == step_kind::file) {
      compare_file(cmp);
    } else if (step.kind == step_kind::directory) {
      compare_directory(cmp, step);
    } else if (step.kind == step_kind::skipped) {
      warn_about_skipped(walk, step);
      cmp.all_compared = false;
    } else if (step.kind == step_kind::level_left) {
      leave_directory(cmp);
    }
  }
  for (const int dir : cmp.directories) con.host.close_directory(dir);
  if (!walk.reader.finished) return false;
  print_line(con, std::to_string(cmp.files) + " files, " + std::to_string(cmp.directories_compared) +
                      " directories compared, " + std::to_string(cmp.differences) + " differences");
  return cmp.differences == 0 && cmp.all_compared;
}

}  // namespace kivunpack
