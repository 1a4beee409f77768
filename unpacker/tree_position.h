// SPDX-License-Identifier: MIT
// Where a run stands in the archive's tree: the path of the open
// directories that it follows, and how many levels below them it passes
// over (a directory refused with all it holds, or one too deep to follow).
// Only plain names are followed, and levels are bounded, so neither the
// path (at most 256 names of 255 bytes) nor the handles that extraction
// keeps per level grow with the archive's depth or its names' lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivunpack {

// Deeper directories are passed over with a warning. Paths of real trees
// give out long before, and each level followed holds a directory handle.
inline constexpr std::size_t deepest_level = 256;

struct tree_position {
  std::string path;                       // "DOCS/IMG/": each followed level's name and "/"
  std::vector<std::size_t> level_starts;  // where each followed level begins in `path`
  std::uint64_t passed_levels = 0;        // open levels passed over, below the followed ones
};

inline bool passing_over(const tree_position& at) {
  return at.passed_levels > 0;
}

inline bool at_deepest_level(const tree_position& at) {
  return at.level_starts.size() == deepest_level;
}

// A name that stays inside its directory: not empty, none of "/", "\",
// ":" and no byte below 20 hex, and neither "." nor "..".
bool is_plain_name(std::string_view name);

// Why extraction passes over an entry of the innermost followed directory
// ("is not a plain name", longer than a file name can be, "lies too deep
// to follow"); empty when it makes it. Listing and checking ask the same, so that they show what extraction
// makes.
std::string_view skip_reason(const tree_position& at, std::string_view name, bool directory);

void follow_level(tree_position& at, std::string_view name);
void pass_over_level(tree_position& at);
// Leaves the innermost open level; true when it was a followed one.
bool leave_level(tree_position& at);

}  // namespace kivunpack
