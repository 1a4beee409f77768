// SPDX-License-Identifier: MIT
#include "archive_name.h"

#include <algorithm>

namespace kivpack {
namespace {

// Makes and recognises the archive's temporary names from the same constants, so that every name
// formed here passes the check. The match is exact in prefix, length and digit case, which keeps
// near misses out.
constexpr std::string_view aside_prefix = ".output.kiv-";
constexpr std::size_t aside_digits = 16;
constexpr std::string_view hex_digits = "0123456789abcdef";

}  // namespace

void format_aside_name(std::uint64_t random, char (&name)[aside_name_room]) {
  // Strictly less leaves a place for the terminating zero: 12 + 16 = 28 of 32.
  static_assert(aside_prefix.size() + aside_digits < aside_name_room);
  std::copy(aside_prefix.begin(), aside_prefix.end(), name);
  // Highest four bits first, shifting by 60 down to 0, so leading zeros are kept.
  for (std::size_t i = 0; i < aside_digits; ++i)
    name[aside_prefix.size() + i] = hex_digits[(random >> (60 - 4 * i)) & 0xF];
  name[aside_prefix.size() + aside_digits] = '\0';
}

bool is_aside_name(std::string_view name_on_host) {
  if (name_on_host.size() != aside_prefix.size() + aside_digits || !name_on_host.starts_with(aside_prefix))
    return false;
  const std::string_view digits = name_on_host.substr(aside_prefix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digits.find(c) != std::string_view::npos; });
}

bool is_archive_name(std::string_view name_on_host) {
  return name_on_host == output_name || is_aside_name(name_on_host);
}

}  // namespace kivpack
