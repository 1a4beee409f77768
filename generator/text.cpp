// Forming texts, with the run's two text failures.

#include "text.h"

#include "run_end.h"

#include <new>

namespace vosket {

void join_texts_into(std::string& joined, std::initializer_list<std::string_view> parts, call_site where) {
  std::size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  if (length > max_text_length) fatal_error(error_number::illegal_function_call, where);
  joined.clear();
  try {
    joined.reserve(length);
  } catch (const std::bad_alloc&) {
    fatal_error(error_number::out_of_string_space, where);
  }
  for (std::string_view part : parts) joined.append(part);
}

std::string join_texts(std::initializer_list<std::string_view> parts, call_site where) {
  std::string joined;
  join_texts_into(joined, parts, where);
  return joined;
}

std::string copy_text(std::string_view part, call_site where) {
  return join_texts({part}, where);
}

}  // namespace vosket
