// SPDX-License-Identifier: MIT
#include "tree_position.h"

namespace kivunpack {
namespace {

// Linux's NAME_MAX: a longer name is refused by every file system it has.
constexpr std::size_t longest_name = 255;

}  // namespace

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Without the cast, bytes from 80 hex up would be negative where char is signed, and UTF-8
    // names would be refused as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::string_view skip_reason(const tree_position& at, std::string_view name, bool directory) {
  if (!is_plain_name(name)) return "is not a plain name";
  if (name.size() > longest_name) return "is longer than 255 bytes, the most a file name can be";
  if (directory && at_deepest_level(at)) return "lies too deep to follow";
  return {};
}

void follow_level(tree_position& at, std::string_view name) {
  // The old length is where leave_level cuts: following "IMG" from "DOCS/" stores 5.
  at.level_starts.push_back(at.path.size());
  at.path += name;
  at.path += '/';
}

void pass_over_level(tree_position& at) {
  ++at.passed_levels;
}

bool leave_level(tree_position& at) {
  // Passed levels lie innermost, so they close first and leave `path` alone.
  if (at.passed_levels > 0) {
    --at.passed_levels;
    return false;
  }
  // Needs a followed level still open: back() on an empty vector is undefined.
  at.path.resize(at.level_starts.back());
  at.level_starts.pop_back();
  return true;
}

}  // namespace kivunpack
