// SPDX-License-Identifier: MIT
#include "archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kivunpack {
namespace {

// Large reads keep the system calls few; the buffer must at least hold the
// longest record head: type, name field and a file record's fields.
constexpr std::size_t buffer_size = std::size_t{1} << 20;
constexpr std::size_t longest_head = 1 + 2 + kiv::longest_name_field + kiv::file_fields_size;
static_assert(buffer_size >= longest_head);

std::uint64_t offset_of(const archive_reader& reader) {
  return reader.buffer_offset + reader.begin;
}

// Notes the first fault only: what follows from it says nothing new.
void note_fault(archive_reader& reader, damage_kind kind, std::uint64_t offset, int record_type = 0) {
  if (reader.fault.kind == damage_kind::none) reader.fault = {kind, offset, record_type, 0};
}

// Makes `wanted` bytes from `begin` on lie in the buffer, reading as much as
// fits. False at the archive's end or on a failed read (noted as a fault).
bool fill(archive_reader& reader, std::size_t wanted) {
  while (reader.end - reader.begin < wanted) {
    if (reader.at_end) return false;
    if (reader.begin == reader.end || reader.buffer.size() - reader.begin < wanted) {
      std::memmove(reader.buffer.data(), reader.buffer.data() + reader.begin, reader.end - reader.begin);
      reader.buffer_offset += reader.begin;
      reader.end -= reader.begin;
      reader.begin = 0;
    }
    const long got =
        reader.host.read_archive(reader.handle, reader.buffer.data() + reader.end, reader.buffer.size() - reader.end);
    if (got < 0) {
      reader.fault = {damage_kind::read_failed, reader.buffer_offset + reader.end, 0, errno};
      reader.at_end = true;
    } else if (got == 0) {
      reader.at_end = true;
    } else {
      reader.end += static_cast<std::size_t>(got);
    }
  }
  return true;
}

const unsigned char* take(archive_reader& reader, std::size_t count) {
  const unsigned char* at = reader.buffer.data() + reader.begin;
  reader.begin += count;
  return at;
}

// A record that begins with a name field: type, length, name, and `fields`
// bytes after it, all in the buffer at once. Gives the bytes after the name.
const unsigned char* take_named(archive_reader& reader, record& next, std::size_t fields) {
  if (!fill(reader, 3)) return nullptr;
  const std::size_t length = kiv::load_u16(reader.buffer.data() + reader.begin + 1);
  if (!fill(reader, 3 + length + fields)) return nullptr;
  take(reader, 3);
  next.name.assign(reinterpret_cast<const char*>(take(reader, length)), length);
  return take(reader, fields);
}

// The creator note or the unpack message, by its place at the start.
bool read_note(archive_reader& reader, kiv::record_type type, damage_kind missing, std::string& text) {
  const std::uint64_t offset = offset_of(reader);
  record note;
  if (!fill(reader, 1) || reader.buffer[reader.begin] != static_cast<unsigned char>(type)) {
    note_fault(reader, reader.end > reader.begin ? missing : damage_kind::cut_short, offset);
    return false;
  }
  if (take_named(reader, note, 0) == nullptr) {
    note_fault(reader, damage_kind::cut_short, offset);
    return false;
  }
  text = std::move(note.name);
  return true;
}

void read_file_fields(archive_reader& reader, record& next, const unsigned char* fields) {
  next.attribute = fields[0];
  next.stamp = {kiv::load_u16(fields + 1), kiv::load_u16(fields + 3)};
  next.size = kiv::load_u32(fields + 5);
  reader.contents_left = next.size;
  reader.contents_offset = next.offset;
}

// Passes over what is left of the last file's contents: what the buffer
// holds is taken, the rest skipped where the archive allows it (a file
// named on the command line), else read. A size that runs past the
// archive's end is the damage that reading to the end would have found.
void skip_contents(archive_reader& reader) {
  const std::size_t held = std::min<std::size_t>(reader.contents_left, reader.end - reader.begin);
  take(reader, held);
  reader.contents_left -= static_cast<std::uint32_t>(held);
  if (reader.contents_left == 0) return;
  if (!contents_fit(reader)) return;
  const std::uint64_t to = offset_of(reader) + reader.contents_left;
  const int error = reader.size ? reader.host.skip_archive(reader.handle, reader.contents_left) : ESPIPE;
  if (error == ESPIPE) {
    while (!read_contents(reader).empty()) {
    }
    return;
  }
  reader.contents_left = 0;
  if (error != 0) {
    reader.fault = {damage_kind::read_failed, offset_of(reader), 0, error};
    reader.at_end = true;
    return;
  }
  reader.buffer_offset = to;
  reader.begin = 0;
  reader.end = 0;
}

// The end record is last only when the archive ends right behind it.
void read_end(archive_reader& reader) {
  if (reader.open_levels > 0) {
    note_fault(reader, damage_kind::open_at_end, offset_of(reader));
    return;
  }
  take(reader, 1);
  if (fill(reader, 1)) {
    note_fault(reader, damage_kind::bytes_after_end, offset_of(reader));
  } else if (reader.fault.kind == damage_kind::none) {
    reader.finished = true;
  }
}

// Reads the record whose type byte is at `begin`; false when it ends the
// reading, by the end record or by a fault.
bool read_typed(archive_reader& reader, record& next) {
  const unsigned char type = reader.buffer[reader.begin];
  next.type = static_cast<kiv::record_type>(type);
  next.name.clear();
  switch (next.type) {
    case kiv::record_type::file: {
      const unsigned char* fields = take_named(reader, next, kiv::file_fields_size);
      if (fields == nullptr) break;
      read_file_fields(reader, next, fields);
      return true;
    }
    case kiv::record_type::directory_start:
      if (take_named(reader, next, 0) == nullptr) break;
      ++reader.open_levels;
      return true;
    case kiv::record_type::directory_end:
      if (reader.open_levels == 0) {
        note_fault(reader, damage_kind::end_outside, next.offset);
        return false;
      }
      take(reader, 1);
      --reader.open_levels;
      return true;
    case kiv::record_type::end:
      read_end(reader);
      return false;
    case kiv::record_type::creator_note:
    case kiv::record_type::unpack_message:
      note_fault(reader, damage_kind::note_out_of_place, next.offset);
      return false;
    default:
      note_fault(reader, damage_kind::unknown_record, next.offset, type);
      return false;
  }
  note_fault(reader, damage_kind::cut_short, next.offset);
  return false;
}

// Two upper-case hex digits, as the format's tables write a record type.
std::string hex_byte(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte) & 0xFFu);
  return text;
}

}  // namespace

archive_reader::archive_reader(platform& host_, int handle_)
    : host(host_), handle(handle_), buffer(buffer_size), size(host_.archive_length(handle_)) {}

bool read_archive_start(archive_reader& reader) {
  if (!fill(reader, kiv::archive_header.size()) ||
      !std::equal(kiv::archive_header.begin(), kiv::archive_header.end(), reader.buffer.begin())) {
    note_fault(reader, damage_kind::no_header, 0);
    return false;
  }
  take(reader, kiv::archive_header.size());
  return read_note(reader, kiv::record_type::creator_note, damage_kind::no_creator_note, reader.creator_note) &&
         read_note(reader, kiv::record_type::unpack_message, damage_kind::no_unpack_message, reader.unpack_message);
}

bool read_record(archive_reader& reader, record& next) {
  skip_contents(reader);
  if (reader.finished || reader.fault.kind != damage_kind::none) return false;
  next.offset = offset_of(reader);
  if (!fill(reader, 1)) {
    note_fault(reader, damage_kind::no_end_record, next.offset);
    return false;
  }
  return read_typed(reader, next);
}

std::span<const unsigned char> read_contents(archive_reader& reader) {
  if (reader.contents_left == 0) return {};
  if (!fill(reader, 1)) {
    note_fault(reader, damage_kind::contents_past_end, reader.contents_offset);
    reader.contents_left = 0;
    return {};
  }
  const std::size_t count = std::min<std::size_t>(reader.contents_left, reader.end - reader.begin);
  reader.contents_left -= static_cast<std::uint32_t>(count);
  return {take(reader, count), count};
}

bool contents_fit(archive_reader& reader) {
  if (!reader.size) return true;
  const std::uint64_t start = offset_of(reader);
  if (start <= *reader.size && reader.contents_left <= *reader.size - start) return true;
  note_fault(reader, damage_kind::contents_past_end, reader.contents_offset);
  reader.contents_left = 0;
  return false;
}

std::string damage_text(const damage& fault) {
  switch (fault.kind) {
    case damage_kind::none:
      return "no damage";
    case damage_kind::read_failed:
      return "the archive cannot be read";
    case damage_kind::no_header:
      return "not a KIV archive";
    case damage_kind::no_creator_note:
      return "no creator note";
    case damage_kind::no_unpack_message:
      return "no unpack message";
    case damage_kind::note_out_of_place:
      return "a creator note or unpack message after the start";
    case damage_kind::unknown_record:
      return "unknown record type " + hex_byte(fault.record_type) + " hex";
    case damage_kind::end_outside:
      return "a directory end with no directory open";
    case damage_kind::open_at_end:
      return "the end record inside an open directory";
    case damage_kind::cut_short:
      return "a record cut short by the archive's end";
    case damage_kind::no_end_record:
      return "the archive ends without its end record";
    case damage_kind::contents_past_end:
      return "a file's size goes past the archive's end";
    case damage_kind::bytes_after_end:
      return "bytes after the end record";
  }
  return "unknown damage";
}

}  // namespace kivunpack
