// SPDX-License-Identifier: MIT
#pragma once
// Texts: byte strings of 0 to 32,767 bytes in which any byte may occur. Forming
// a longer one ends the run with error 5, running out of memory with error 14.

#include "call_sites.h"
#include "run_end.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vosket {

inline constexpr std::size_t max_text_length = 32767;

// The parts joined into one new text.
std::string join_texts(std::initializer_list<std::string_view> parts, call_site where);

// The length of the parts joined; more than 32,767 bytes ends the run with
// error 5. For a join that is written out without being formed. Inline: it
// runs for every exported name, and its parts are mostly known here.
inline std::size_t check_joined_length(std::initializer_list<std::string_view> parts, call_site where) {
  std::size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  if (length > max_text_length) fatal_error(error_number::illegal_function_call, where);
  return length;
}

// A new text holding a part of another (for trimming and cutting).
std::string copy_text(std::string_view part, call_site where);

// How many bytes at the start of `bytes` lie at or above `floor` (at most
// 80 hex), looked at eight at a time: the line and stream rules look only at
// low bytes, which names and lines rarely hold. The byte found may still be
// one that the caller's rules pass; they go on from there a byte at a time.
inline std::size_t count_leading_bytes_from(std::string_view bytes, std::uint8_t floor) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  // The lowest byte marked is exact; carries may mark bytes above it too.
  auto first_below = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    const std::uint64_t below = (word - ones * floor) & ~word & high_bits;
    if (below == 0) return std::size_t{8};
    return std::endian::native == std::endian::little ? static_cast<std::size_t>(std::countr_zero(below)) / 8 : 0;
  };
  std::size_t run = 0;
  for (; run + 8 <= bytes.size(); run += 8) {
    const std::size_t found = first_below(run);
    if (found < 8) return run + found;
  }
  // The last eight bytes once more, overlapping those already passed.
  if (run == bytes.size() || bytes.size() < 8) return run;
  const std::size_t tail = bytes.size() - 8;
  return tail + first_below(tail);
}

}  // namespace vosket
