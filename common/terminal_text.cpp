// SPDX-License-Identifier: MIT
#include "terminal_text.h"

#include <cwchar>
#include <cwctype>

namespace common {

void append_name(std::string& line, std::string_view name, bool terminal) {
  if (!terminal) {
    line += name;
    return;
  }
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
}

void append_printable_name(std::string& line, std::string_view name) {
  std::mbstate_t state{};
  while (!name.empty()) {
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, name.data(), name.size(), &state);
    if (length == 0 || length > name.size()) {
      // A NUL, a byte that starts nothing, or a sequence the name cuts
      // short: one "?" for the byte, and the next byte starts afresh.
      line += '?';
      name.remove_prefix(1);
      state = std::mbstate_t{};
      continue;
    }
    if (std::iswprint(static_cast<std::wint_t>(wide)))
      line.append(name.data(), length);
    else
      line.append(length, '?');
    name.remove_prefix(length);
  }
}

}  // namespace common
