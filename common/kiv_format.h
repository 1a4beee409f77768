// SPDX-License-Identifier: MIT
// The KIV archive's layout, shared by the tool that writes archives and the
// one that reads them: the header, the record types, the attribute bits, the
// packed DOS time and date, and the byte order. Every number in an archive
// is unsigned and stored least significant byte first; the helpers below are
// the one place that says so.
//
// A record is its type byte and the fields of that type:
//   creator note, unpack message, directory start: a name field
//     (2 bytes of length, then that many bytes, no terminator);
//   file: a name field, attribute (1), time (2), date (2), size (4), and
//     size bytes of contents;
//   directory end, end of the archive: nothing more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace kiv {

inline constexpr std::array<unsigned char, 4> archive_header = {'K', 'I', 'V', 0};

enum class record_type : std::uint8_t {
  creator_note = 0,
  unpack_message = 2,
  file = 100,
  directory_start = 101,
  directory_end = 102,
  end = 255,
};

// The longest name a name field can hold.
inline constexpr std::size_t longest_name_field = 0xFFFF;

// The bytes of a file record between its name field and its contents.
inline constexpr std::size_t file_fields_size = 1 + 2 + 2 + 4;

// The DOS attribute bits.
namespace attribute {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
}  // namespace attribute

inline void store_u16(unsigned char* to, std::uint16_t value) {
  to[0] = static_cast<unsigned char>(value);
  to[1] = static_cast<unsigned char>(value >> 8);
}

inline void store_u32(unsigned char* to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint16_t load_u16(const unsigned char* from) {
  return static_cast<std::uint16_t>(from[0] | (from[1] << 8));
}

inline std::uint32_t load_u32(const unsigned char* from) {
  return static_cast<std::uint32_t>(from[0]) | static_cast<std::uint32_t>(from[1]) << 8 |
         static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[3]) << 24;
}

// A moment in the DOS packed layouts: time is hour, minute, second / 2
// (5, 6, 5 bits); date is year - 1980, month, day (7, 4, 5 bits).
struct packed_stamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool operator==(const packed_stamp&) const = default;
};

// A local date and time in the packed layouts: seconds halved, years before
// 1980 as the first moment of 1980, years after 2107 as its last even second.
packed_stamp pack_stamp(const std::tm& local);

// The local date and time a stamp stands for, with tm_isdst = -1 for
// mktime to settle. False when a field is out of its range (month 13, hour
// 24, second 60, or a day the month does not have).
bool unpack_stamp(packed_stamp stamp, std::tm& local);

}  // namespace kiv
