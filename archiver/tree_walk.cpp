// SPDX-License-Identifier: MIT
#include "tree_walk.h"

#include "archive_name.h"
#include "modification_stamp.h"
#include "short_name.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kivpack {
namespace {

enum class copy_result { complete, changed, read_failed, archive_failed };

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_dot_entry(const directory_entry& entry) {
  return entry.name == "." || entry.name == "..";
}

bool is_replaced_archive(const walk_state& state, const directory_entry& entry) {
  return state.replaced_id && entry.id == *state.replaced_id;
}

bool is_own_file(const walk_state& state, const directory_entry& entry) {
  return entry.id == state.archive_id || (state.program_id && entry.id == *state.program_id);
}

void warn(walk_state& state, std::string_view before, std::string_view name, std::string_view after) {
  print_name_line(state.con, 0, before, name, after);
}

// The name is shown with its control bytes as "?" wherever the console
// goes: in a redirected log too, a CR LF of its own would forge a line.
void warn_unsafe(walk_state& state, std::string_view name) {
  print_unsafe_name_line(state.con, "WARNING! Name \"", name, "\" cannot be stored in the archive!");
}

copy_result pad_contents(archive& out, std::uint32_t missing, copy_result result) {
  return write_zeros(out, missing) ? result : copy_result::archive_failed;
}

// One more read after the last byte the size field allows: it shows whether
// the file has grown since it was opened.
copy_result check_end(platform& host, archive& out, int file) {
  unsigned char* space = chunk_space(out);
  if (space == nullptr) return copy_result::archive_failed;
  const long got = host.read_file(file, space, 1);
  if (got < 0) return copy_result::read_failed;
  return got == 0 ? copy_result::complete : copy_result::changed;
}

// Copies exactly `size` bytes, reading straight into the archive's buffer,
// so that the size field holds and the records after the file stay
// readable: a file that has grown is cut at `size`, one that ends early or
// cannot be read to its end is made up with zero bytes.
copy_result copy_contents(platform& host, archive& out, int file, std::uint32_t size) {
  std::uint32_t remaining = size;
  while (remaining > 0) {
    unsigned char* space = chunk_space(out);
    if (space == nullptr) return copy_result::archive_failed;
    // Asking for one byte more than is left tells, without a further
    // read, whether the file ends where its size says.
    const std::size_t ask = remaining < copy_chunk ? remaining + 1 : copy_chunk;
    const long got = host.read_file(file, space, ask);
    if (got <= 0) return pad_contents(out, remaining, got < 0 ? copy_result::read_failed : copy_result::changed);
    const auto read = static_cast<std::uint32_t>(got);  // at most one chunk
    const std::uint32_t kept = std::min(read, remaining);
    commit_chunk(out, kept);
    remaining -= kept;
    if (read > kept) return copy_result::changed;
    if (remaining == 0 && read < ask) return copy_result::complete;
  }
  return check_end(host, out, file);
}

// Where the host keeps no attribute bits, a file is always marked for
// archiving, read-only when its owner may not write it, hidden when its name
// on the host starts with a dot.
std::uint8_t attribute_of(const directory_entry& listed) {
  if (listed.attributes) return *listed.attributes;
  std::uint8_t attribute = kiv::attribute::archive;
  if (!listed.owner_may_write) attribute |= kiv::attribute::read_only;
  if (!listed.name.empty() && listed.name.front() == '.') attribute |= kiv::attribute::hidden;
  return attribute;
}

// For an archive that is the same wherever it is made, no stamp is later
// than SOURCE_DATE_EPOCH, and none depends on the machine's time zone.
kiv::packed_stamp stamp_of(const walk_state& state, std::time_t modified) {
  return common::modification_stamp(modified, state.source_date_epoch, [&](std::time_t moment, std::tm& local) {
    return state.host.local_time(moment, local);
  });
}

// An entry as the walk handles it: what the host listed, under whose name
// the host opens it, and the name it is known by in the archive and on the
// console (with short names, its alias).
struct walk_entry {
  directory_entry listed;
  std::string name;
};

copy_result write_file_record(walk_state& state, const walk_entry& entry, int file) {
  archive& out = state.out;
  const auto size = static_cast<std::uint32_t>(entry.listed.size);
  const kiv::packed_stamp stamp = stamp_of(state, entry.listed.modified);
  const bool written = write_record_header(out, kiv::record_type::file, entry.name) &&
                       write_u8(out, attribute_of(entry.listed)) && write_u16(out, stamp.time) &&
                       write_u16(out, stamp.date) && write_u32(out, size);
  if (!written) return copy_result::archive_failed;
  return copy_contents(state.host, out, file, size);
}

// The file is open and described from what was opened.
bool archive_open_file(walk_state& state, const walk_entry& entry, int file) {
  if (is_own_file(state, entry.listed)) return true;
  // Under a name of its own it is a file the user may miss in the archive.
  if (is_replaced_archive(state, entry.listed)) {
    warn(state, "WARNING! File \"", entry.name, "\" is the archive being replaced!");
    return true;
  }
  if (entry.listed.size > std::numeric_limits<std::uint32_t>::max()) {
    warn(state, "WARNING! File \"", entry.name, "\" is too large for the archive!");
    return true;
  }
  const copy_result result = write_file_record(state, entry, file);
  if (result == copy_result::archive_failed) return false;
  ++state.files_added;
  if (result == copy_result::changed) warn(state, "WARNING! File \"", entry.name, "\" changed while it was read!");
  if (result == copy_result::read_failed) warn(state, "WARNING! Cannot read file \"", entry.name, "\"!");
  return true;
}

bool add_file(walk_state& state, directory& dir, walk_entry& entry) {
  if (is_left_out_name(entry.name)) return true;
  // Only regular files are opened: a FIFO or a device could hold the run.
  const int file = entry.listed.kind == entry_kind::regular_file ? state.host.open_file(dir, entry.listed) : -1;
  if (file < 0) {
    warn(state, "WARNING! Cannot open file \"", entry.name, "\"!");
    return true;
  }
  const bool ok = archive_open_file(state, entry, file);
  state.host.close_file(file);
  return ok;
}

// A level of the walk: a directory whose listing is in progress, under the
// name its warnings give it. With short names, or by name, the whole
// listing is read first: a name that fits 8.3 keeps its alias ahead of the
// long names listed before it, and a sort needs every name. The level then
// holds that one directory's entries (and their aliases) until it is left.
struct level {
  directory* dir = nullptr;
  std::string name;
  bool read_ahead = false;
  std::vector<directory_entry> listing;
  std::vector<std::string> aliases;
  std::size_t next = 0;
  listing_step end = listing_step::end;  // how the listing read ahead ended
};

struct walk_levels {
  std::vector<level> stack;
  // The directories being walked right now; a link back to one of them
  // would never end.
  std::set<file_id> on_path;
};

void push_level(walk_state& state, walk_levels& levels, directory* dir, std::string name) {
  levels.on_path.insert(state.host.directory_id(*dir));
  level& added = levels.stack.emplace_back();
  added.dir = dir;
  added.name = std::move(name);
}

entry_order order_of(const walk_state& state) {
  return state.source_date_epoch ? entry_order::by_name : entry_order::as_listed;
}

void read_listing_ahead(walk_state& state, level& current, bool is_start) {
  current.read_ahead = true;
  current.end = read_listing(state.host, *current.dir, order_of(state), current.listing);
  if (!state.short_names) return;
  std::vector<listed_name> names;
  names.reserve(current.listing.size());
  for (const directory_entry& entry : current.listing) {
    const bool own = is_dot_entry(entry) || (is_start && is_archive_name(entry.name));
    names.push_back({entry.name, !own});
  }
  current.aliases = make_short_names(names);
}

// The next entry of the innermost level, under its name in the archive.
listing_step next_entry(walk_state& state, walk_levels& levels, walk_entry& entry) {
  level& current = levels.stack.back();
  if (!state.short_names && order_of(state) == entry_order::as_listed) {
    const listing_step step = state.host.read_entry(*current.dir, entry.listed);
    entry.name = entry.listed.name;
    return step;
  }
  if (!current.read_ahead) read_listing_ahead(state, current, levels.stack.size() == 1);
  if (current.next == current.listing.size()) return current.end;
  entry.listed = std::move(current.listing[current.next]);
  entry.name = state.short_names ? current.aliases[current.next] : std::string();
  ++current.next;
  // Only what takes no alias has none: ".", "..", the archive itself.
  if (entry.name.empty()) entry.name = entry.listed.name;
  return listing_step::entry;
}

// Closes the innermost level; below the starting directory that ends the
// directory's records.
bool leave_level(walk_state& state, walk_levels& levels) {
  directory* dir = levels.stack.back().dir;
  levels.on_path.erase(state.host.directory_id(*dir));
  levels.stack.pop_back();
  if (levels.stack.empty()) return true;  // the starting directory belongs to the caller
  state.host.close_directory(dir);
  if (!write_record_header(state.out, kiv::record_type::directory_end)) return false;
  ++state.directories_added;
  return true;
}

// A directory that cannot be walked keeps its records as an empty one.
bool add_unwalked_directory(walk_state& state, std::string_view name, directory_failure failure) {
  if (failure == directory_failure::cannot_enter)
    warn(state, "WARNING! Cannot enter directory \"", name, "\"!");
  else
    warn(state, "WARNING! Cannot read directory \"", name, "\"!");
  if (!write_record_header(state.out, kiv::record_type::directory_end)) return false;
  ++state.directories_added;
  return true;
}

// The child is opened through its parent's handle, and the walk goes on
// with that handle afterwards, so a linked directory leads back to where
// it was entered rather than to the parent of its target.
bool add_directory(walk_state& state, walk_levels& levels, const walk_entry& entry) {
  const auto depth = static_cast<int>(levels.stack.size());
  print_name_line(state.con, depth, "Adding ", entry.name, "...");
  if (!write_record_header(state.out, kiv::record_type::directory_start, entry.name)) return false;
  opened_directory child = state.host.open_directory(levels.stack.back().dir, entry.listed.name);
  if (child.dir != nullptr && levels.on_path.count(state.host.directory_id(*child.dir)) != 0) {
    state.host.close_directory(child.dir);
    child = {nullptr, directory_failure::cannot_enter};
  }
  if (child.dir == nullptr) return add_unwalked_directory(state, entry.name, child.failure);
  push_level(state, levels, child.dir, entry.name);
  return true;
}

bool add_entry(walk_state& state, walk_levels& levels, walk_entry& entry) {
  directory& dir = *levels.stack.back().dir;
  // The archive's own names in the starting directory stay out unseen:
  // the older output.kiv, and any temporary, a killed run's leftover too.
  if (levels.stack.size() == 1 && is_archive_name(entry.listed.name)) return true;
  // What cannot be looked at keeps the kind the listing gave it.
  const bool described = !needs_description(entry.listed) || state.host.describe_entry(dir, entry.listed);
  const bool is_directory = entry.listed.kind == entry_kind::directory;
  if (is_directory && is_dot_name(entry.listed.name)) return true;
  if (!entry.listed.storable || is_unsafe_name(entry.name)) {
    warn_unsafe(state, entry.name);
    return true;
  }
  // Of an entry of unknown kind, a whole directory may be lost.
  if (!described && entry.listed.kind == entry_kind::unknown) {
    warn(state, "WARNING! Cannot enter directory \"", entry.name, "\"!");
    return true;
  }
  return is_directory ? add_directory(state, levels, entry) : add_file(state, dir, entry);
}

// The starting directory cannot be read at all: the archive would hold
// nothing, so the run ends without replacing anything.
bool give_up_start(walk_state& state, int error) {
  state.start_error = error != 0 ? error : EIO;  // for a host that gives no reason
  return false;
}

// What a listing gave before it failed part-way stays, with a warning; the
// walk goes on above. The starting directory's, failing before it gave a
// name of its own, gave nothing to archive.
bool end_failed_listing(walk_state& state, walk_levels& levels, bool start_listed) {
  if (levels.stack.size() == 1 && !start_listed)
    return give_up_start(state, state.host.listing_error(*levels.stack.back().dir));
  warn(state, "WARNING! Cannot read directory \"", levels.stack.back().name, "\"!");
  return leave_level(state, levels);
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

bool is_dot_name(std::string_view name_on_host) {
  // "." and "..", and every directory named like them, stay out whole.
  return name_on_host.empty() || name_on_host.front() == '.';
}

bool is_left_out_name(std::string_view name) {
  return same_name(name, "KIVPACK.EXE") || same_name(name, "OUTPUT.KIV");
}

bool needs_description(const directory_entry& entry) {
  return entry.kind == entry_kind::link || entry.kind == entry_kind::unknown;
}

bool is_unsafe_name(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '\\' || c == ':';
  });
}

listing_step read_listing(platform& host, directory& dir, entry_order order, std::vector<directory_entry>& listing) {
  listing_step step;
  directory_entry listed;
  while ((step = host.read_entry(dir, listed)) == listing_step::entry) listing.push_back(std::move(listed));
  // Names are unique within a listing, and std::string compares bytes as unsigned.
  if (order == entry_order::by_name)
    std::sort(listing.begin(), listing.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
  return step;
}

bool walk_tree(walk_state& state, directory& start) {
  walk_levels levels;
  push_level(state, levels, &start, ".");
  bool ok = true;
  bool start_listed = false;  // a name of the starting directory's own, not "." or ".."
  walk_entry entry;
  while (ok && !levels.stack.empty()) {
    const listing_step step = next_entry(state, levels, entry);
    if (step == listing_step::entry) {
      start_listed = start_listed || (levels.stack.size() == 1 && !is_dot_entry(entry.listed));
      ok = add_entry(state, levels, entry);
      continue;
    }
    ok = step == listing_step::failed ? end_failed_listing(state, levels, start_listed) : leave_level(state, levels);
  }
  // A failed write leaves levels open; the archive is given up, but not the handles.
  for (std::size_t i = 1; i < levels.stack.size(); ++i) state.host.close_directory(levels.stack[i].dir);
  return ok;
}

bool walk_starting_directory(walk_state& state) {
  const opened_directory start = state.host.open_directory(nullptr, ".");
  if (start.dir == nullptr) return give_up_start(state, start.error);
  const bool ok = walk_tree(state, *start.dir);
  state.host.close_directory(start.dir);
  return ok;
}

}  // namespace kivpack
