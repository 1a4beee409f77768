#pragma once
// Texts: byte strings of 0 to 32,767 bytes in which any byte may occur. Forming
// a longer one ends the run with error 5, running out of memory with error 14.

#include "call_sites.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vosket {

inline constexpr std::size_t max_text_length = 32767;

// The parts joined into one new text.
std::string join_texts(std::initializer_list<std::string_view> parts, call_site where);

// The length of the parts joined; more than 32,767 bytes ends the run with
// error 5. For a join that is written out without being formed.
std::size_t check_joined_length(std::initializer_list<std::string_view> parts, call_site where);

// A new text holding a part of another (for trimming and cutting).
std::string copy_text(std::string_view part, call_site where);

}  // namespace vosket
