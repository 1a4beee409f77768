// SPDX-License-Identifier: MIT
// The walk over the starting directory and everything below it: a file
// record per file, a start and an end record around each directory, written
// as the entries are met, in listing order (or, for an archive that is the
// same wherever it is made, in the byte order of the names). The caller
// owns the archive and the console; the walk opens each subdirectory itself
// and closes it again before it goes on with the parent's next entry. The
// levels being walked are kept on a stack of the walk's own, so no depth of
// tree can exhaust the process's stack; memory grows with the depth (and,
// where listings are read whole, with their size), never with the number
// of files.
#pragma once

#include "archive_format.h"
#include "console.h"
#include "platform.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivpack {

struct walk_state {
  platform& host;
  archive& out;
  console& con;
  // Files that are never archived, whatever their names: the archive
  // itself, the older output.kiv it is to replace (with a warning under
  // any other name), and the running program.
  file_id archive_id;
  std::optional<file_id> replaced_id;
  std::optional<file_id> program_id;
  // Entries are known by their short 8.3 names (LFN=n).
  bool short_names = false;
  // SOURCE_DATE_EPOCH, so that the same tree gives the same archive on
  // every machine: each listing is taken in the byte order of its names,
  // and stamps are packed from UTC, none later than this moment.
  std::optional<std::time_t> source_date_epoch;
  std::int64_t files_added = 0;
  std::int64_t directories_added = 0;
  // The reason the starting directory could not be read at all, 0 when it
  // could: an archive of nothing must not replace an older one.
  int start_error = 0;
};

// The order a listing is taken in: as the file system keeps it, or by the
// bytes of the names, the same on every file system.
enum class entry_order : std::uint8_t { as_listed, by_name };

// Reads the rest of a listing into `listing`, in `order`; how it ended.
// What was listed before a failure is kept.
listing_step read_listing(platform& host, directory& dir, entry_order order, std::vector<directory_entry>& listing);

// Walks `start`, the starting directory, shown as "." in its warnings.
// False as soon as a write to the archive fails, or when the starting
// directory cannot be read at all: the walk stops there.
bool walk_tree(walk_state& state, directory& start);

// Opens the current directory and walks it.
bool walk_starting_directory(walk_state& state);

// Equal when the names have the same length and the same bytes once the
// letters A to Z are taken as a to z.
bool same_name(std::string_view a, std::string_view b);

// Left out by the names alone, without a word: a directory named like "."
// and ".." on the host, and a file named as the tool's own, "KIVPACK.EXE"
// or "OUTPUT.KIV". The read-ahead keeps to the same.
bool is_dot_name(std::string_view name_on_host);
bool is_left_out_name(std::string_view name);

// An entry whose kind the listing did not tell for sure: a link, or any
// entry of a file system whose listings tell no kinds. It is looked at
// before it is taken in.
bool needs_description(const directory_entry& entry);

// A name that a DOS unpacker would take for a path or a drive ("\", ":"),
// or that holds a control byte (below 20 hex, or 7F), which could forge a
// console line.
bool is_unsafe_name(std::string_view name);

}  // namespace kivpack
