// SPDX-License-Identifier: MIT
#include "text_lines.h"

// Joins lines, ending the last too: {"a", "b"} gives "a\r\nb\r\n".
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
