// SPDX-License-Identifier: MIT
#include "tree_position.h"

#include "console.h"

namespace kivunpack {

namespace {

void append_path(std::string& shown, const tree_position& at, std::string_view name, bool directory) {
  append_escaped(shown, at.path);
  append_escaped(shown, name);
  if (directory) shown += '/';
}

}  // namespace

std::string shown_path(const tree_position& at, std::string_view name, bool directory) {
  std::string shown;
  append_path(shown, at, name, directory);
  return shown;
}

std::string quoted_path(const tree_position& at, std::string_view name, bool directory) {
  std::string shown = "\"";
  append_path(shown, at, name, directory);
  shown += '"';
  return shown;
}

void follow_level(tree_position& at, std::string_view name) {
  at.level_starts.push_back(at.path.size());
  at.path += name;
  at.path += '/';
}

void pass_over_level(tree_position& at) {
  ++at.passed_levels;
}

bool leave_level(tree_position& at) {
  if (at.passed_levels > 0) {
    --at.passed_levels;
    return false;
  }
  at.path.resize(at.level_starts.back());
  at.level_starts.pop_back();
  return true;
}

}  // namespace kivunpack
