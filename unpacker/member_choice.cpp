// SPDX-License-Identifier: MIT
#include "member_choice.h"

#include "pattern_match.h"

namespace kivunpack {
namespace {

std::vector<std::string> folded(std::vector<std::string> patterns) {
  for (std::string& pattern : patterns) fold_case(pattern);
  return patterns;
}

// `path` is the folded path; a directory's is tried with its "/" too.
bool matches(const std::string& pattern, std::string& path, bool directory) {
  if (matches_pattern(pattern, path)) return true;
  if (!directory) return false;
  path += '/';
  const bool with_slash = matches_pattern(pattern, path);
  path.pop_back();
  return with_slash;
}

}  // namespace

member_choice::member_choice(const std::vector<std::string>& members_, const std::vector<std::string>& excluded_)
    : members(folded(members_)), excluded(folded(excluded_)), given(members_), found(members_.size(), false) {}

void fold_case(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

choice choose_entry(member_choice& members, std::string_view parents, std::string_view name, bool directory,
                    bool inside_chosen) {
  if (members.members.empty() && members.excluded.empty()) return choice::chosen;
  std::string& path = members.path;
  path.assign(parents);
  path += name;
  fold_case(path);
  // Once the entry is chosen, only the members not yet found need a look.
  bool matched = false;
  for (std::size_t i = 0; i < members.members.size(); ++i) {
    if (members.found[i] && (inside_chosen || matched)) continue;
    if (matches(members.members[i], path, directory)) members.found[i] = matched = true;
  }
  for (const std::string& pattern : members.excluded) {
    if (matches(pattern, path, directory)) return choice::left_out;
  }
  if (inside_chosen || matched || members.members.empty()) return choice::chosen;
  return directory ? choice::on_the_way : choice::left_out;
}

}  // namespace kivunpack
