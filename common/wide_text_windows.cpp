// SPDX-License-Identifier: MIT
#include "wide_text.h"

#include <windows.h>

namespace common {

std::wstring wide_of(std::string_view text, unsigned code_page) {
  // The conversion call treats a length of 0 as an error, so empty text returns early.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // Without a buffer this only counts UTF-16 units: UTF-8 bytes C3 A9 give 1. The explicit length
  // means no terminator is needed or counted.
  const int size = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), size);
  return wide;
}

std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace common
