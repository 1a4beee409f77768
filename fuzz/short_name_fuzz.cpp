// SPDX-License-Identifier: MIT
// kivpack's short-name maker on any directory listing: the input is split
// at NUL bytes (which no name holds) into the names of one directory, and a
// name that starts with 01 hex stands for one that takes no alias, as "."
// and ".." take none. What must
// hold: every entry that takes an alias gets a valid 8.3 name that names no
// DOS device (up to ten million of them), the aliases of one directory
// differ, an entry that takes none gets none, a name that is already a
// short name keeps itself unless an entry listed before it took it, and
// every alias comes from its own name: its basis, the name upper-cased and
// filtered as a plain model below makes it, whole where it fits, or its
// start with a numeric tail.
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

// The length of the well-formed UTF-8 character at the start of `bytes`,
// or 0: the lead byte says how many bytes follow, and the second byte's
// range rules out overlong forms, surrogates and code points past U+10FFFF.
std::size_t utf8_length(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  struct form {
    unsigned char lead_low, lead_high, second_low, second_high;
    std::size_t length;
  };
  constexpr form forms[] = {{0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
                            {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
                            {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
  for (const form& f : forms) {
    if (at(0) < f.lead_low || at(0) > f.lead_high) continue;
    if (bytes.size() < f.length || at(1) < f.second_low || at(1) > f.second_high) return 0;
    for (std::size_t i = 2; i < f.length; ++i) {
      if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return f.length;
  }
  return 0;
}

struct plain_basis {
  std::string primary;
  std::string extension;
  bool fits;
};

// Upper case; every character DOS cannot hold (a whole UTF-8 character, or
// a stray byte) as "_"; spaces dropped, trailing periods dropped, leading
// periods dropped as a loss; the last period parts the extension, other
// periods are lost; 8 and 3 characters kept, "_" for a primary of none.
// It fits when nothing was lost or cut and it names no device.
plain_basis basis_of(std::string_view name) {
  std::string text;
  bool lost = false;
  for (std::size_t at = 0; at < name.size();) {
    const char c = name[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      at += std::max<std::size_t>(utf8_length(name.substr(at)), 1);
      text += '_';
      lost = true;
      continue;
    }
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    ++at;
    if (upper == ' ') {
      lost = true;
    } else if (upper == '.' || is_dos_character(upper)) {
      text += upper;
    } else {
      text += '_';
      lost = true;
    }
  }
  while (!text.empty() && text.back() == '.') text.pop_back();
  const std::size_t start = std::min(text.find_first_not_of('.'), text.size());
  lost = lost || start > 0;
  text.erase(0, start);
  const std::size_t period = text.rfind('.');
  plain_basis basis{text.substr(0, period), period == std::string::npos ? "" : text.substr(period + 1), false};
  const bool periods_lost = std::erase(basis.primary, '.') > 0;
  lost = lost || periods_lost;
  basis.fits = !lost && basis.primary.size() <= 8 && basis.extension.size() <= 3 && !is_device_name(basis.primary);
  basis.primary.resize(std::min<std::size_t>(basis.primary.size(), 8));
  basis.extension.resize(std::min<std::size_t>(basis.extension.size(), 3));
  if (basis.primary.empty()) basis.primary = "_";
  return basis;
}

// The basis itself where it fits, or the start of its primary, "~", a
// number without a leading zero, and its extension, in eight characters.
bool comes_from(std::string_view alias, const plain_basis& basis) {
  const std::string whole = basis.primary + (basis.extension.empty() ? "" : "." + basis.extension);
  if (basis.fits && alias == whole) return true;
  const std::size_t period = alias.find('.');
  const std::string_view primary = alias.substr(0, period);
  const std::string_view extension = period == std::string_view::npos ? "" : alias.substr(period + 1);
  const std::size_t tilde = primary.rfind('~');
  if (tilde == std::string_view::npos || extension != basis.extension) return false;
  const std::string_view digits = primary.substr(tilde + 1);
  if (digits.empty() || digits.front() == '0' || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  return primary.substr(0, tilde) == std::string_view(basis.primary).substr(0, 8 - 1 - digits.size());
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
    check(comes_from(aliases[i], basis_of(listing[i].name)), "an alias that does not come from its name");
    // Only an entry listed before it can have taken it.
    const std::string_view name = listing[i].name;
    if (is_short_name(name) && aliases[i] != name)
      check(std::find(aliases.begin(), aliases.begin() + static_cast<std::ptrdiff_t>(i), name) !=
                aliases.begin() + static_cast<std::ptrdiff_t>(i),
            "a short name that does not keep itself");
  }
  return 0;
}
