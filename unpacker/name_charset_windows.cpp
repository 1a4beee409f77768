// SPDX-License-Identifier: MIT
// Windows has no iconv: a code page turns bytes into UTF-16 by
// MultiByteToWideChar, and UTF-16 into the UTF-8 that the host's calls of
// platform_windows.cpp take. -O names the code page as CP850, IBM850 or
// 850, or UTF-8 (an archive packed where names are UTF-8); without it the
// names are in the system's OEM code page, the one DOS programs used there.
#include "name_charset.h"

#include <windows.h>

#include <charconv>
#include <string_view>

namespace kivunpack {

struct charset_conversion {
  UINT code_page = 0;
  std::wstring wide;  // kept between names
};

name_charset::name_charset() = default;
name_charset::~name_charset() = default;

namespace {

bool starts_with_letters(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// The number of "CP850", "IBM850" or "850", and UTF-8's; 0 for anything
// else.
UINT code_page_of(std::string_view charset) {
  if (starts_with_letters(charset, "UTF-8") && charset.size() == 5) return CP_UTF8;
  if (starts_with_letters(charset, "UTF8") && charset.size() == 4) return CP_UTF8;
  for (const std::string_view prefix : {"CP", "IBM"}) {
    if (starts_with_letters(charset, prefix)) {
      charset.remove_prefix(prefix.size());
      break;
    }
  }
  UINT number = 0;
  const auto read = std::from_chars(charset.data(), charset.data() + charset.size(), number);
  if (charset.empty() || read.ec != std::errc{} || read.ptr != charset.data() + charset.size()) return 0;
  return number;
}

// UTF-7 is no code page that a name was ever stored in.
bool usable(UINT code_page) {
  return code_page != 0 && code_page != CP_UTF7 && IsValidCodePage(code_page);
}

bool open_code_page(name_charset& names, UINT code_page) {
  if (!usable(code_page)) return false;
  names.conversion = std::make_unique<charset_conversion>();
  names.conversion->code_page = code_page;
  return true;
}

}  // namespace

bool open_name_charset(name_charset& names, const std::string& charset) {
  return open_code_page(names, code_page_of(charset));
}

bool open_host_name_charset(name_charset& names) {
  return open_code_page(names, GetOEMCP());
}

bool convert_name(name_charset& names, std::string& name) {
  if (name.empty()) return true;
  charset_conversion& to = *names.conversion;
  const int length = static_cast<int>(name.size());  // a name field holds at most 65535 bytes
  to.wide.resize(name.size());
  const int wide = MultiByteToWideChar(to.code_page, MB_ERR_INVALID_CHARS, name.data(), length, to.wide.data(),
                                       static_cast<int>(to.wide.size()));
  if (wide <= 0) return false;
  names.converted.resize(4 * static_cast<std::size_t>(wide));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, to.wide.data(), wide, names.converted.data(),
                                        static_cast<int>(names.converted.size()), nullptr, nullptr);
  if (bytes <= 0) return false;
  name.assign(names.converted.data(), static_cast<std::size_t>(bytes));
  return true;
}

}  // namespace kivunpack
