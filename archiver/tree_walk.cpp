#include "tree_walk.h"

#include <algorithm>
#include <limits>

namespace kivpack {
namespace {

enum class copy_result { complete, changed, read_failed, archive_failed };

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_own_file(const walk_state& state, const directory_entry& entry) {
  return entry.id == state.archive_id || (state.program_id && entry.id == *state.program_id);
}

void warn(walk_state& state, std::string_view before, std::string_view name, std::string_view after) {
  print_name_line(state.con, 0, before, name, after);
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

// The host keeps no attribute bits: a file is always marked for archiving,
// read-only when its owner may not write it, hidden when its name starts
// with a dot.
std::uint8_t attribute_of(const directory_entry& entry) {
  std::uint8_t attribute = kiv::attribute::archive;
  if (!entry.owner_may_write) attribute |= kiv::attribute::read_only;
  if (!entry.name.empty() && entry.name.front() == '.') attribute |= kiv::attribute::hidden;
  return attribute;
}

kiv::packed_stamp stamp_of(platform& host, std::time_t modified) {
  std::tm local{};
  if (!host.local_time(modified, local))
    local.tm_year = modified < 0 ? -1 : 1000;  // out of every calendar: clamped by the packing
  return kiv::pack_stamp(local);
}

copy_result write_file_record(walk_state& state, const directory_entry& entry, int file) {
  archive& out = state.out;
  const auto size = static_cast<std::uint32_t>(entry.size);
  const kiv::packed_stamp stamp = stamp_of(state.host, entry.modified);
  const bool written = write_record_header(out, kiv::record_type::file, entry.name) &&
                       write_u8(out, attribute_of(entry)) && write_u16(out, stamp.time) && write_u16(out, stamp.date) &&
                       write_u32(out, size);
  if (!written) return copy_result::archive_failed;
  return copy_contents(state.host, out, file, size);
}

// The file is open and described from what was opened.
bool archive_open_file(walk_state& state, const directory_entry& entry, int file) {
  if (is_own_file(state, entry)) return true;
  if (entry.size > std::numeric_limits<std::uint32_t>::max()) {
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

bool add_file(walk_state& state, directory& dir, directory_entry& entry) {
  if (!opens_file_named(entry.name)) return true;
  // Only regular files are opened: a FIFO or a device could hold the run.
  const int file = entry.kind == entry_kind::regular_file ? state.host.open_file(dir, entry) : -1;
  if (file < 0) {
    warn(state, "WARNING! Cannot open file \"", entry.name, "\"!");
    return true;
  }
  const bool ok = archive_open_file(state, entry, file);
  state.host.close_file(file);
  return ok;
}

bool is_on_path(const walk_state& state, const file_id& id) {
  return std::find(state.path.begin(), state.path.end(), id) != state.path.end();
}

// The child is opened through its parent's handle, and the walk goes on
// with that handle afterwards, so a linked directory leads back to where
// it was entered rather than to the parent of its target.
bool walk_child(walk_state& state, directory& parent, const directory_entry& entry, int depth) {
  directory* child = state.host.open_directory(&parent, entry.name);
  bool ok = true;
  if (child == nullptr || is_on_path(state, state.host.directory_id(*child)))
    warn(state, "WARNING! Cannot enter directory \"", entry.name, "\"!");
  else
    ok = walk_directory(state, *child, depth);
  if (child != nullptr) state.host.close_directory(child);
  return ok;
}

bool add_directory(walk_state& state, directory& parent, const directory_entry& entry, int depth) {
  if (!enters_directory_named(entry.name)) return true;
  print_name_line(state.con, depth, "Adding ", entry.name, "...");
  if (!write_record_header(state.out, kiv::record_type::directory_start, entry.name)) return false;
  if (!walk_child(state, parent, entry, depth + 1)) return false;
  if (!write_record_header(state.out, kiv::record_type::directory_end)) return false;
  ++state.directories_added;
  return true;
}

}  // namespace

bool enters_directory_named(std::string_view name) {
  // "." and "..", and every directory named like them, stay out whole.
  return !name.empty() && name.front() != '.';
}

bool opens_file_named(std::string_view name) {
  return !same_name(name, "KIVPACK.EXE") && !same_name(name, "OUTPUT.KIV");
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

bool walk_directory(walk_state& state, directory& dir, int depth) {
  state.path.push_back(state.host.directory_id(dir));
  directory_entry entry;
  bool ok = true;
  while (ok && state.host.read_entry(dir, entry)) {
    ok = entry.kind == entry_kind::directory ? add_directory(state, dir, entry, depth) : add_file(state, dir, entry);
  }
  state.path.pop_back();
  return ok;
}

}  // namespace kivpack
