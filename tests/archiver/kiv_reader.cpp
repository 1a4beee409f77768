// SPDX-License-Identifier: MIT
#include "kiv_reader.h"

#include <stdexcept>

namespace {

// Parses a whole archive held in memory, strictly front to back, through a cursor that refers to
// the caller's bytes and moves on with each read. The helpers throw at the first thing out of
// place, and read_kiv turns that into the archive's fault text. archived_paths then rebuilds full
// paths from the order of the records.
struct cursor {
  const std::string& bytes;
  std::size_t at = 0;

  std::string take(std::size_t count) {
    // at never passes the end, so the subtraction cannot wrap, and a huge count is refused without
    // an overflowing sum.
    if (bytes.size() - at < count)
      throw std::runtime_error("archive cut short at byte " + std::to_string(bytes.size()));
    std::string piece = bytes.substr(at, count);
    at += count;
    return piece;
  }

  std::uint32_t number(std::size_t width) {
    const std::string piece = take(width);
    std::uint32_t value = 0;
    // Goes from the last byte to the first, as the lowest is stored first: 34 12 becomes 12, then
    // 1234 hex. The cast keeps bytes from 80 hex up from turning negative.
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(piece[i]);
    return value;
  }

  std::string name() { return take(number(2)); }
};

void expect_type(cursor& in, std::uint8_t type) {
  const std::uint32_t found = in.number(1);
  if (found != type)
    throw std::runtime_error("record type " + std::to_string(found) + " where " + std::to_string(type) + " belongs");
}

// The caller has already taken the type byte. Type 102 has nothing after it, 101 only a name.
kiv_record read_record(cursor& in, std::uint8_t type) {
  kiv_record record;
  record.type = type;
  if (type == 100 || type == 101) record.name = in.name();
  if (type == 100) {
    record.attribute = static_cast<std::uint8_t>(in.number(1));
    record.time = static_cast<std::uint16_t>(in.number(2));
    record.date = static_cast<std::uint16_t>(in.number(2));
    record.size = in.number(4);
    record.contents = in.take(record.size);
  }
  return record;
}

void read_stream(cursor& in, kiv_archive& archive) {
  // The explicit count of 4 keeps the zero byte in the comparison.
  if (in.take(4) != std::string("KIV\0", 4)) throw std::runtime_error("no archive header");
  expect_type(in, 0);
  archive.creator_note = in.name();
  expect_type(in, 2);
  if (in.name() != "UnKIVring files...") throw std::runtime_error("wrong unpack message");
  int open_directories = 0;
  for (;;) {
    const auto type = static_cast<std::uint8_t>(in.number(1));
    if (type == 255) break;
    if (type != 100 && type != 101 && type != 102)
      throw std::runtime_error("unknown record type " + std::to_string(type));
    // Checked at each record, since a final balance of zero would also accept an end that comes
    // before its start.
    open_directories += type == 101 ? 1 : type == 102 ? -1 : 0;
    if (open_directories < 0) throw std::runtime_error("directory end record with no directory open");
    archive.records.push_back(read_record(in, type));
  }
  if (open_directories != 0) throw std::runtime_error("directory left open at the end record");
  if (in.at != in.bytes.size()) throw std::runtime_error("bytes after the end record");
}

}  // namespace

kiv_archive read_kiv(const std::string& bytes) {
  kiv_archive archive;
  cursor in{bytes};
  try {
    // Filled in place, so the records read before a fault stay in the result.
    read_stream(in, archive);
  } catch (const std::runtime_error& fault) {
    archive.fault = fault.what();
  }
  return archive;
}

std::map<std::string, std::string> archived_paths(const kiv_archive& archive) {
  std::map<std::string, std::string> paths;
  std::vector<std::string> open;
  std::string prefix;
  for (const kiv_record& record : archive.records) {
    if (record.type == 100) {
      paths[prefix + record.name] = record.contents;
    } else if (record.type == 101) {
      // Saves the parent's prefix for the matching end record. A file A in SUB gives the keys
      // "SUB/", with empty contents, and "SUB/A".
      open.push_back(prefix);
      prefix += record.name + "/";
      paths[prefix] = "";
    } else if (!open.empty()) {
      prefix = open.back();
      open.pop_back();
    }
  }
  return paths;
}
