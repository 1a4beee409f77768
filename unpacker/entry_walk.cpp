// SPDX-License-Identifier: MIT
#include "entry_walk.h"

namespace kivunpack {
namespace {

constexpr std::size_t no_depth = static_cast<std::size_t>(-1);

bool inside_chosen(const entry_walk& walk) {
  return walk.at.level_starts.size() >= walk.chosen_depth;
}

bool looking(const entry_walk& walk) {
  return walk.at.level_starts.size() >= walk.looking_depth;
}

void forget_chosen_levels_left(entry_walk& walk) {
  if (walk.at.level_starts.size() < walk.chosen_depth) walk.chosen_depth = no_depth;
}

// True when the end left a followed level that the mode follows too.
bool end_level(entry_walk& walk) {
  const bool looked_into = looking(walk);
  if (!leave_level(walk.at)) return false;
  if (looked_into) {
    if (!looking(walk)) walk.looking_depth = no_depth;
    return false;
  }
  forget_chosen_levels_left(walk);
  return true;
}

// Why extraction skips the entry of the last record: the rules of every
// host, then this host's own; empty when it makes it. Every mode and every
// pattern go by it, so that nothing they follow can lead elsewhere.
std::string_view why_skipped(entry_walk& walk, bool directory) {
  const std::string_view reason = skip_reason(walk.at, walk.entry.name, directory);
  return reason.empty() ? walk.con.host.name_refusal(walk.entry.name) : reason;
}

// A directory that -x leaves out is still followed, as long as a MEMBER has
// matched nothing, to see whether one matches what it holds: a MEMBER is
// found once it matches an entry, whatever -x then leaves out.
void leave_out_directory(entry_walk& walk, std::string_view skipped) {
  if (!skipped.empty() || walk.members.not_found == 0) return skip_directory(walk, false);
  follow_level(walk.at, walk.entry.name);
  if (walk.looking_depth == no_depth) walk.looking_depth = walk.at.level_starts.size();
}

void look_into(entry_walk& walk, bool directory) {
  note_members_matched(walk.members, walk.at.path, walk.entry.name, directory);
  if (directory) leave_out_directory(walk, why_skipped(walk, true));
}

}  // namespace

entry_walk::entry_walk(console& con_, archive_reader& reader_, const run_options& options, name_charset* names_)
    : con(con_),
      reader(reader_),
      names(names_),
      members(options.members, options.excluded),
      lower_case(options.lower_case) {
  append_escaped(shown_charset, options.charset);
}

bool next_step(entry_walk& walk, walk_step& step) {
  record& entry = walk.entry;
  while (read_record(walk.reader, entry)) {
    if (entry.type == kiv::record_type::directory_end) {
      if (!end_level(walk)) continue;
      step = {step_kind::level_left, true, true, {}};
      return true;
    }
    const bool directory = entry.type == kiv::record_type::directory_start;
    if (passing_over(walk.at)) {
      if (directory) pass_over_level(walk.at);
      if (!walk.counting_skipped) continue;
      step = {step_kind::inside_skipped, true, directory, {}};
      return true;
    }
    const bool converted = walk.names == nullptr || convert_name(*walk.names, entry.name);
    if (looking(walk)) {
      look_into(walk, directory);
      continue;
    }
    const choice chosen = choose_entry(walk.members, walk.at.path, entry.name, directory, inside_chosen(walk));
    step = {directory ? step_kind::directory : step_kind::file, chosen == choice::chosen, directory,
            why_skipped(walk, directory)};
    if (chosen == choice::left_out) {
      if (directory) leave_out_directory(walk, step.skipped);
      continue;
    }
    // The one place that keeps a name that could lead elsewhere from being
    // followed, made or read: whatever chose the entry, or led to it.
    if (!step.skipped.empty()) {
      if (directory) skip_directory(walk, step.chosen && walk.count_inside_skipped);
      if (!step.chosen) continue;
      step.kind = step_kind::skipped;
    }
    if (!converted)
      print_entry_warning(walk.con, walk.at, entry.name, directory,
                          "does not convert from " + walk.shown_charset + "; its bytes are kept");
    return true;
  }
  return false;
}

void enter_directory(entry_walk& walk, const walk_step& step) {
  if (step.kind != step_kind::directory) return;
  follow_level(walk.at, walk.entry.name);
  if (step.chosen && walk.chosen_depth == no_depth) walk.chosen_depth = walk.at.level_starts.size();
}

void skip_directory(entry_walk& walk, bool counted) {
  if (!passing_over(walk.at)) walk.counting_skipped = counted;
  pass_over_level(walk.at);
}

void give_up_levels(entry_walk& walk, std::size_t level) {
  tree_position& at = walk.at;
  at.passed_levels += at.level_starts.size() - level;
  at.path.resize(at.level_starts[level]);
  at.level_starts.resize(level);
  walk.counting_skipped = false;
  forget_chosen_levels_left(walk);
}

std::string_view level_name(const tree_position& at, std::size_t level) {
  const std::size_t from = at.level_starts[level];
  const std::size_t to = level + 1 < at.level_starts.size() ? at.level_starts[level + 1] : at.path.size();
  return std::string_view(at.path).substr(from, to - from - 1);
}

tree_position position_of_level(const tree_position& at, std::size_t level) {
  tree_position outer;
  outer.path = at.path.substr(0, at.level_starts[level]);
  outer.level_starts.assign(at.level_starts.begin(), at.level_starts.begin() + static_cast<std::ptrdiff_t>(level));
  return outer;
}

const std::string& name_on_disk(entry_walk& walk, const std::string& name) {
  if (!walk.lower_case) return name;
  walk.lowered = name;
  fold_case(walk.lowered);
  return walk.lowered;
}

void warn_about_skipped(entry_walk& walk, const walk_step& step) {
  print_entry_warning(walk.con, walk.at, walk.entry.name, step.directory,
                      std::string(step.skipped) + (step.directory ? "; skipped with all it holds" : "; skipped"));
}

bool report_members_not_found(entry_walk& walk) {
  bool all_found = true;
  for (std::size_t i = 0; i < walk.members.given.size(); ++i) {
    if (walk.members.found[i]) continue;
    std::string shown;
    append_escaped(shown, walk.members.given[i]);
    print_warning(walk.con, "\"" + shown + "\" is not in the archive");
    all_found = false;
  }
  return all_found;
}

}  // namespace kivunpack
