// SPDX-License-Identifier: MIT
#include "windows_names.h"

#include <array>

namespace kivunpack {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes compare as they are.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The part before the extension, as Windows compares it with the devices:
// spaces behind it do not count.
bool is_device_name(std::string_view name) {
  // Cuts at the first dot; without one, find gives npos and the whole name stays. "nul .tar.gz"
  // becomes "nul ", then "nul" below.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : devices) {
    if (same_letters(stem, device)) return true;
  }
  // The size test comes first so that stem[3] exists: "COM1" matches, "COM" and "COM10" do not.
  return stem.size() == 4 && (same_letters(stem.substr(0, 3), "COM") || same_letters(stem.substr(0, 3), "LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

// The first rule broken gives the reason, so "NUL." is refused for its dot, not as a device.
std::string_view windows_name_refusal(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return "holds a character that Windows does not allow in a name";
  }
  // back() is undefined on an empty name, which passes every rule here.
  if (!name.empty() && (name.back() == ' ' || name.back() == '.'))
    return "ends in a space or a dot, which Windows drops";
  if (is_device_name(name)) return "is a device's name on Windows";
  return {};
}

}  // namespace kivunpack
