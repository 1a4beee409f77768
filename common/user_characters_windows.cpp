// SPDX-License-Identifier: MIT
// UTF-8 read by its own rules (no overlong forms, no surrogates, nothing
// past U+10FFFF), and what prints judged by the system's character types.
#include "user_characters.h"

#include <windows.h>

namespace common {
namespace {

// The code point's UTF-16 form prints when the system defines every unit
// of it as no control.
bool prints(char32_t code) {
  wchar_t units[2];
  int count = 1;
  if (code >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(code);
  }
  WORD types[2] = {};
  if (!GetStringTypeW(CT_CTYPE1, units, count, types)) return false;
  for (int i = 0; i < count; ++i) {
    if ((types[i] & C1_DEFINED) == 0 || (types[i] & C1_CNTRL) != 0) return false;
  }
  return true;
}

}  // namespace

user_character read_user_character(std::string_view text, std::mbstate_t&) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead == 0) return {};
  if (lead < 0x80) return {1, lead, prints(lead)};
  const std::size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return {};
  return {length, code, prints(code)};
}

}  // namespace common
