// SPDX-License-Identifier: MIT
#include "pattern_match.h"

#include <fnmatch.h>

namespace kivunpack {

// Leaves the match to fnmatch, whose errors, nonzero too, count as no match.
bool matches_pattern(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace kivunpack
