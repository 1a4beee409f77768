// SPDX-License-Identifier: MIT
#include "member_choice.h"

namespace kivunpack {
namespace {

std::vector<name_pattern> compiled(const std::vector<std::string>& patterns) {
  std::vector<name_pattern> taken_apart;
  taken_apart.reserve(patterns.size());
  for (const std::string& pattern : patterns) taken_apart.push_back(compile_pattern(pattern));
  return taken_apart;
}

// The path of the entry, in characters, ready for matching.
void take_path(member_choice& members, std::string_view parents, std::string_view name) {
  members.path.assign(parents);
  members.path += name;
  decode_characters(members.path, members.characters);
}

// A directory's path is tried with its "/" too.
bool matches(const name_pattern& pattern, std::vector<name_character>& path, bool directory) {
  if (match_pattern(pattern, path)) return true;
  if (!directory) return false;
  path.push_back('/');
  const bool with_slash = match_pattern(pattern, path);
  path.pop_back();
  return with_slash;
}

// Notes the members that match the path taken; true when one does. Once the
// entry is chosen (`chosen`), only the members not yet found need a look.
bool note_matches(member_choice& members, bool directory, bool chosen) {
  bool matched = false;
  for (std::size_t i = 0; i < members.members.size(); ++i) {
    if (members.found[i] && (chosen || matched)) continue;
    if (!matches(members.members[i], members.characters, directory)) continue;
    if (!members.found[i]) --members.not_found;
    members.found[i] = matched = true;
  }
  return matched;
}

}  // namespace

member_choice::member_choice(const std::vector<std::string>& members_, const std::vector<std::string>& excluded_)
    : members(compiled(members_)),
      excluded(compiled(excluded_)),
      given(members_),
      found(members_.size(), false),
      not_found(members_.size()) {}

void fold_case(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

choice choose_entry(member_choice& members, std::string_view parents, std::string_view name, bool directory,
                    bool inside_chosen) {
  if (members.members.empty() && members.excluded.empty()) return choice::chosen;
  take_path(members, parents, name);
  const bool matched = note_matches(members, directory, inside_chosen);
  for (const name_pattern& pattern : members.excluded) {
    if (matches(pattern, members.characters, directory)) return choice::left_out;
  }
  if (inside_chosen || matched || members.members.empty()) return choice::chosen;
  return directory ? choice::on_the_way : choice::left_out;
}

void note_members_matched(member_choice& members, std::string_view parents, std::string_view name, bool directory) {
  take_path(members, parents, name);
  note_matches(members, directory, true);
}

}  // namespace kivunpack
