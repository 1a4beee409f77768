// SPDX-License-Identifier: MIT
// kivpack's short-name maker on any directory listing: the input is split
// at NUL bytes (which no name holds) into the names of one directory, and a
// name that starts with 01 hex stands for one that takes no alias, as "."
// and ".." take none. What must
// hold: every entry that takes an alias gets a valid 8.3 name that names no
// DOS device (up to ten million of them), the aliases of one directory differ, an entry that takes
// none gets none, and a name that is already a short name keeps itself
// unless an entry listed before it took it.
#include "short_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "short_name_fuzz: %s\n", what);
  std::abort();
}

bool is_dos_character(char c) {
  constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || punctuation.find(c) != std::string_view::npos;
}

bool is_dos_part(std::string_view part, std::size_t longest) {
  if (part.empty() || part.size() > longest) return false;
  for (const char c : part) {
    if (!is_dos_character(c)) return false;
  }
  return true;
}

// The names DOS gives its devices, whatever the extension.
bool is_device_name(std::string_view primary) {
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"}) {
    if (primary == device) return true;
  }
  const bool port = primary.starts_with("COM") || primary.starts_with("LPT");
  return port && primary.size() == 4 && primary[3] >= '1' && primary[3] <= '9';
}

// One to eight characters, and a period and one to three more, or none;
// never a device's name.
bool is_short_name(std::string_view name) {
  const std::size_t period = name.find('.');
  const std::string_view primary = name.substr(0, period);
  if (is_device_name(primary)) return false;
  if (period == std::string_view::npos) return is_dos_part(name, 8);
  return is_dos_part(primary, 8) && is_dos_part(name.substr(period + 1), 3);
}

std::vector<std::string> split_names(std::string_view input) {
  std::vector<std::string> names;
  while (!input.empty()) {
    const std::size_t end = input.find('\0');
    if (end != 0) names.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> names = split_names({reinterpret_cast<const char*>(data), size});
  std::vector<kivpack::listed_name> listing;
  for (const std::string& name : names) {
    const bool marked = name.front() == '\x01';
    const std::string_view listed = std::string_view(name).substr(marked ? 1 : 0);
    // As the walk lists them: "." and ".." never take an alias.
    listing.push_back({listed, !marked && listed != "." && listed != ".."});
  }
  const std::vector<std::string> aliases = kivpack::make_short_names(listing);
  check(aliases.size() == listing.size(), "not one alias per entry");
  std::set<std::string> taken;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (!listing[i].takes_alias) {
      check(aliases[i].empty(), "an alias for an entry that takes none");
      continue;
    }
    check(is_short_name(aliases[i]), "an alias that is no 8.3 name");
    check(taken.insert(aliases[i]).second, "two entries with one alias");
    // Only an entry listed before it can have taken it.
    const std::string_view name = listing[i].name;
    if (is_short_name(name) && aliases[i] != name)
      check(std::find(aliases.begin(), aliases.begin() + static_cast<std::ptrdiff_t>(i), name) !=
                aliases.begin() + static_cast<std::ptrdiff_t>(i),
            "a short name that does not keep itself");
  }
  return 0;
}
