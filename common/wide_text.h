// SPDX-License-Identifier: MIT
// Text turned into the UTF-16 that Windows' own calls take, and back into
// UTF-8, for the Windows hosts alone: the logic above them keeps bytes, and
// names change form only here, at the edge.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The bytes read in `code_page`; empty when they do not convert.
std::wstring wide_of(std::string_view text, unsigned code_page);

// UTF-16 as UTF-8; empty when it does not convert.
std::string utf8_of(std::wstring_view wide);

}  // namespace common
