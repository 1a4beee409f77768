// SPDX-License-Identifier: MIT
// Forming texts, with the run's two text failures.

#include "text.h"

#include "run_end.h"

#include <new>

namespace vosket {

std::string join_texts(std::initializer_list<std::string_view> parts, call_site where) {
  const std::size_t length = check_joined_length(parts, where);
  std::string joined;
  try {
    joined.reserve(length);
    for (std::string_view part : parts) joined.append(part);
  } catch (const std::bad_alloc&) {
    fatal_error(error_number::out_of_string_space, where);
  }
  return joined;
}

std::string copy_text(std::string_view part, call_site where) {
  return join_texts({part}, where);
}

}  // namespace vosket
