// The walk over the starting directory and everything below it: a file
// record per file, a start and an end record around each directory, written
// as the entries are met, in listing order. The caller owns the archive and
// the console; the walk opens each subdirectory itself and closes it again
// before it goes on with the parent's next entry.
#pragma once

#include "archive_format.h"
#include "console.h"
#include "platform.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kivpack {

struct walk_state {
  platform& host;
  archive& out;
  console& con;
  // Files that are never archived, whatever their names: the archive
  // itself and the running program.
  file_id archive_id;
  std::optional<file_id> program_id;
  // The directories being walked right now, the starting directory first;
  // a link back to one of them would never end.
  std::vector<file_id> path;
  std::int64_t files_added = 0;
  std::int64_t directories_added = 0;
};

// Walks `dir`, which is at `depth` (1 for the starting directory). False as
// soon as a write to the archive fails: the walk stops there.
bool walk_directory(walk_state& state, directory& dir, int depth);

// What the walk takes in by the name alone, whatever stands behind it. The
// read-ahead keeps to the same, so that it opens nothing the walk would not.
bool enters_directory_named(std::string_view name);
bool opens_file_named(std::string_view name);

// Equal when the names have the same length and the same bytes once the
// letters A to Z are taken as a to z.
bool same_name(std::string_view a, std::string_view b);

}  // namespace kivpack
