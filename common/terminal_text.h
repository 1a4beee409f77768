// Names shown on a terminal. A file name is outside input: its bytes must
// not reach a terminal as commands, so what would not print as itself is
// shown as "?". Redirected output keeps the bytes.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Appends `name` to `line`; on a terminal, every byte below 20 hex and 7F
// becomes "?".
void append_name(std::string& line, std::string_view name, bool terminal);

}  // namespace common
