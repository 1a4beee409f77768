// SPDX-License-Identifier: MIT
// The archive read entry by entry as extraction follows its tree, for every
// mode: names turned into the user's character set (-O), the MEMBER
// patterns applied, and the levels that are passed over kept track of. A
// step is an entry that the mode acts on; what is left out by the patterns
// never shows. A mode answers a directory step with enter_directory or
// skip_directory.
//
// The rules that keep extraction inside its target hold here, for every
// mode: an entry whose name extraction skips (not a plain name, too long,
// too deep) is never followed, whatever chose it or led to it. A chosen one
// comes as a skipped step, its directory already passed over with all it
// holds; one only on the way to chosen entries goes unseen.
#pragma once

#include "archive_reader.h"
#include "command_line.h"
#include "console.h"
#include "member_choice.h"
#include "name_charset.h"
#include "tree_position.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kivunpack {

enum class step_kind : unsigned char {
  file,
  directory,
  skipped,         // an entry that extraction skips, passed over with all it holds
  level_left,      // a followed directory ended
  inside_skipped,  // an entry of a skipped directory, for the counts (see count_inside_skipped)
};

struct walk_step {
  step_kind kind = step_kind::file;
  bool chosen = true;        // false for a directory only on the way to chosen entries
  bool directory = false;    // the entry of a file, directory or skipped step is a directory
  std::string_view skipped;  // for a skipped step, why extraction skips the entry
};

struct entry_walk {
  entry_walk(console& con_, archive_reader& reader_, const run_options& options, name_charset* names_);

  console& con;
  archive_reader& reader;
  name_charset* names;        // null without -O
  std::string shown_charset;  // -O's CHARSET as warnings show it
  member_choice members;
  tree_position at;
  record entry;                                             // the entry of the last step
  std::size_t chosen_depth = static_cast<std::size_t>(-1);  // followed levels from here on are chosen whole
  // Followed levels from here on are left out by -x, and followed only to
  // see which MEMBERs match what they hold; no step comes from them.
  std::size_t looking_depth = static_cast<std::size_t>(-1);
  bool count_inside_skipped = false;  // the mode counts what a skipped directory holds
  bool counting_skipped = false;      // the levels passed over are of a skipped directory
  bool lower_case;                    // -L
  std::string lowered;                // the name on disk under -L
};

// The next step; false once the archive is finished or damaged.
bool next_step(entry_walk& walk, walk_step& step);

// Follows the directory of the last step, when it is a directory step.
void enter_directory(entry_walk& walk, const walk_step& step);

// Passes over the directory of the last step with all it holds; `counted`
// when the entries inside come as inside_skipped steps.
void skip_directory(entry_walk& walk, bool counted);

// Passes over the followed levels from `level` down, with all they hold:
// a level on the way to an entry that cannot be made or found.
void give_up_levels(entry_walk& walk, std::size_t level);

// The name of a followed level and the position of the directory that holds it.
std::string_view level_name(const tree_position& at, std::size_t level);
tree_position position_of_level(const tree_position& at, std::size_t level);

// Opens the followed levels from `opened` on, each by
// `open_level(position, name)`, which holds its handle and is true when it
// could; false when one cannot be opened, which is then passed over with all
// it holds. A level only on the way to chosen entries is opened when the
// first one comes.
template <typename Open_level>
bool open_pending_levels(entry_walk& walk, std::size_t opened, Open_level open_level) {
  for (; opened < walk.at.level_starts.size(); ++opened) {
    if (!open_level(position_of_level(walk.at, opened), std::string(level_name(walk.at, opened)))) {
      give_up_levels(walk, opened);
      return false;
    }
  }
  return true;
}

// The name in the target: under -L with A to Z as a to z. What is said of
// an entry names it as the archive does.
const std::string& name_on_disk(entry_walk& walk, const std::string& name);

// Warns about the entry of the last step, which extraction skips, with the
// step's reason: a directory with all it holds.
void warn_about_skipped(entry_walk& walk, const walk_step& step);

// Warns about each MEMBER that matched nothing; true when every one matched.
bool report_members_not_found(entry_walk& walk);

}  // namespace kivunpack
