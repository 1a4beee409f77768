// SPDX-License-Identifier: MIT
#include "user_characters.h"

#include <cwctype>

namespace common {

user_character read_user_character(std::string_view text, std::mbstate_t& state) {
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
  if (length == 0 || length > text.size()) {
    state = std::mbstate_t{};
    return {};
  }
  return {length, static_cast<char32_t>(wide), std::iswprint(static_cast<std::wint_t>(wide)) != 0};
}

}  // namespace common
