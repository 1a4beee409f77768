// SPDX-License-Identifier: MIT
#include "short_name.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kivpack {

namespace {

constexpr std::size_t primary_limit = 8;
constexpr std::size_t extension_limit = 3;
// "~" and seven digits fill a whole primary.
constexpr int most_tail_digits = 7;

// What a long name keeps on DOS before any tail: the primary and the
// extension cut to 8.3, and whether they are the whole name.
struct basis {
  std::string primary;
  std::string extension;
  bool fits = false;
};

// The length of the valid UTF-8 sequence that `bytes` starts with, or 0 for
// a stray byte: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out overlong forms and surrogates
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool is_short_name_character(char c) {
  constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || punctuation.find(c) != std::string_view::npos;
}

// The name in upper case, one byte per character: every character that DOS
// cannot hold the same on every code page becomes "_". Spaces and periods
// stay for the steps that follow.
std::string dos_characters(std::string_view name, bool& lossy) {
  std::string text;
  text.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte >= 0x80) {
      at += std::max<std::size_t>(utf8_sequence_length(name.substr(at)), 1);
      text += '_';
      lossy = true;
      continue;
    }
    const char c = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : name[at];
    const bool kept = c == ' ' || c == '.' || is_short_name_character(c);
    text += kept ? c : '_';
    lossy = lossy || !kept;
    ++at;
  }
  return text;
}

bool is_device_name(std::string_view primary) {
  constexpr std::array<std::string_view, 5> devices{"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  if (std::find(devices.begin(), devices.end(), primary) != devices.end()) return true;
  const bool port = primary.starts_with("COM") || primary.starts_with("LPT");
  return port && primary.size() == 4 && primary[3] >= '1' && primary[3] <= '9';
}

basis make_basis(std::string_view name) {
  bool lossy = false;
  std::string text = dos_characters(name, lossy);
  lossy = std::erase(text, ' ') != 0 || lossy;
  // Trailing periods say nothing on DOS ("trailing." is "TRAILING"); leading
  // ones are part of the name that DOS cannot hold, and so is a name of only
  // periods, which keeps nothing but the "_" that stands for it.
  text.erase(text.find_last_not_of('.') + 1);
  const std::size_t first = text.find_first_not_of('.');  // none once nothing is left
  lossy = first != 0 || lossy;
  text.erase(0, first);

  basis result;
  const std::size_t dot = text.rfind('.');
  result.primary = text.substr(0, dot);
  if (dot != std::string::npos) result.extension = text.substr(dot + 1);
  lossy = std::erase(result.primary, '.') != 0 || lossy;
  result.fits = !lossy && result.primary.size() <= primary_limit && result.extension.size() <= extension_limit &&
                !is_device_name(result.primary);
  if (result.primary.size() > primary_limit) result.primary.resize(primary_limit);
  if (result.extension.size() > extension_limit) result.extension.resize(extension_limit);
  if (result.primary.empty()) result.primary.push_back('_');
  return result;
}

std::string with_extension(std::string primary, std::string_view extension) {
  if (!extension.empty()) {
    primary += '.';
    primary += extension;
  }
  return primary;
}

// Every tailed alias with the same primary before its tail, the same
// extension and a number of the same digit count: names whose bases differ
// share these once the tail has cut their primaries alike.
std::string tail_family(std::string_view cut_primary, int digits, std::string_view extension) {
  std::string family(cut_primary);
  family += '~';
  family += static_cast<char>('0' + digits);
  return with_extension(family, extension);
}

// The alias with the smallest tail not taken yet. `next_tails` remembers,
// for each family, the number below which every alias of it is taken: an
// alias once taken stays so, which keeps the search for a whole directory
// linear however many names share a basis.
std::optional<std::string> take_tailed_alias(const basis& base, std::unordered_set<std::string>& taken,
                                             std::unordered_map<std::string, int>& next_tails) {
  int first = 1;
  for (int digits = 1; digits <= most_tail_digits; ++digits, first *= 10) {
    const std::string_view cut_primary = std::string_view(base.primary).substr(0, primary_limit - 1 - digits);
    int& tail = next_tails.try_emplace(tail_family(cut_primary, digits, base.extension), first).first->second;
    for (; tail < first * 10; ++tail) {
      std::string alias = with_extension(std::string(cut_primary) + '~' + std::to_string(tail), base.extension);
      if (taken.insert(alias).second) {
        ++tail;
        return alias;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> make_short_names(std::span<const listed_name> listing) {
  std::vector<std::string> aliases(listing.size());
  std::unordered_set<std::string> taken;
  taken.reserve(listing.size());
  // Names that fit keep themselves, the first of equal ones winning; the
  // rest wait for a tail, in listing order.
  std::vector<std::pair<std::size_t, basis>> waiting;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (!listing[i].takes_alias) continue;
    basis base = make_basis(listing[i].name);
    if (base.fits) {
      std::string alias = with_extension(base.primary, base.extension);
      if (taken.insert(alias).second) {
        aliases[i] = std::move(alias);
        continue;
      }
    }
    waiting.emplace_back(i, std::move(base));
  }
  std::unordered_map<std::string, int> next_tails;
  for (const auto& [i, base] : waiting) {
    if (std::optional<std::string> alias = take_tailed_alias(base, taken, next_tails)) aliases[i] = std::move(*alias);
  }
  return aliases;
}

}  // namespace kivpack
