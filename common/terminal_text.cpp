#include "terminal_text.h"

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

}  // namespace common
