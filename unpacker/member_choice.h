// SPDX-License-Identifier: MIT
// The MEMBER patterns of the command line (see name_pattern.h), matched
// against an entry's whole path, "*" spanning "/". A directory's path
// matches with or without its closing "/". The patterns after -x leave out
// what they match. A MEMBER is found once it matches an entry, whatever -x
// then leaves out.
#pragma once

#include "name_pattern.h"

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

  std::vector<name_pattern> members;
  std::vector<name_pattern> excluded;
  std::vector<std::string> given;          // the members as the user gave them
  std::vector<bool> found;                 // per member: it matched an entry
  std::size_t not_found = 0;               // members that have matched nothing yet
  std::string path;                        // the path of the entry being chosen
  std::vector<name_character> characters;  // and its characters
};

// A to Z as a to z, every other byte as it is.
void fold_case(std::string& text);

// What becomes of the entry `name` below the followed path `parents`;
// `inside_chosen` when a directory above it was chosen, which brings all it
// holds. Notes which members it matches.
choice choose_entry(member_choice& members, std::string_view parents, std::string_view name, bool directory,
                    bool inside_chosen);

// Notes which members the entry `name` below `parents` matches, for an
// entry that -x has left out.
void note_members_matched(member_choice& members, std::string_view parents, std::string_view name, bool directory);

}  // namespace kivunpack
