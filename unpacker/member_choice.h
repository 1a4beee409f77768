// SPDX-License-Identifier: MIT
// The MEMBER patterns of the command line: shell patterns (fnmatch without
// FNM_PATHNAME, so "*" spans "/") matched against an entry's whole path,
// with A to Z matched as a to z, as DOS compares names, and every other
// byte as it is. A directory's path matches with or without its closing
// "/". The patterns after -x leave out what they match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivunpack {

enum class choice : unsigned char {
  chosen,
  on_the_way,  // a directory not chosen itself that may hold chosen entries
  left_out,
};

struct member_choice {
  member_choice(const std::vector<std::string>& members_, const std::vector<std::string>& excluded_);

  std::vector<std::string> members;   // folded
  std::vector<std::string> excluded;  // folded
  std::vector<std::string> given;     // the members as the user gave them
  std::vector<bool> found;            // per member: it matched an entry
  std::string path;                   // the folded path of the entry being chosen
};

// A to Z as a to z, every other byte as it is.
void fold_case(std::string& text);

// What becomes of the entry `name` below the followed path `parents`;
// `inside_chosen` when a directory above it was chosen, which brings all it
// holds. Notes which members it matches.
choice choose_entry(member_choice& members, std::string_view parents, std::string_view name, bool directory,
                    bool inside_chosen);

}  // namespace kivunpack
