// SPDX-License-Identifier: MIT
#include "terminal_text.h"

#include "invisible_characters.h"
#include "user_characters.h"

#include <cwchar>

namespace common {
namespace {

// Calls `printable(bytes)` for each character that prints as itself and
// `unprintable(byte)` for every byte of anything else.
template <typename Printable, typename Unprintable>
void walk_name(std::string_view name, Printable printable, Unprintable unprintable) {
  std::mbstate_t state{};
  while (!name.empty()) {
    // Visible ASCII prints in every character set the tools run under.
    if (name.front() >= ' ' && name.front() < 0x7F) {
      printable(name.substr(0, 1));
      name.remove_prefix(1);
      continue;
    }
    const user_character character = read_user_character(name, state);
    if (character.length == 0) {
      // A NUL, a byte that starts nothing, or a sequence the name cuts
      // short: the byte alone, and the next byte starts afresh.
      unprintable(static_cast<unsigned char>(name.front()));
      name.remove_prefix(1);
      continue;
    }
    const std::size_t length = character.length;
    if (character.prints && !is_invisible_character(character.code)) {
      printable(name.substr(0, length));
    } else {
      for (std::size_t i = 0; i < length; ++i) unprintable(static_cast<unsigned char>(name[i]));
    }
    name.remove_prefix(length);
  }
}

}  // namespace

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
  walk_name(
      name, [&](std::string_view character) { line += character; }, [&](unsigned char) { line += '?'; });
}

void append_octal_escape(std::string& line, unsigned char byte) {
  const char escape[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                         static_cast<char>('0' + (byte & 7))};
  line.append(escape, sizeof escape);
}

void append_escaped_text(std::string& line, std::string_view text, bool name) {
  walk_name(
      text,
      [&](std::string_view character) {
        if (name && character == "/") return append_octal_escape(line, '/');
        if (character == "\\" || character == "\"") line += '\\';
        line += character;
      },
      [&](unsigned char byte) { append_octal_escape(line, byte); });
}

}  // namespace common
