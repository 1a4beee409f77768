// SPDX-License-Identifier: MIT
// A shell pattern (`*`, `?`, `[...]`, `\` quoting the next character)
// matched against a whole text, where `*` spans "/" too: fnmatch without
// FNM_PATHNAME on POSIX hosts (pattern_match_posix.cpp), the same rules
// over UTF-8 characters on Windows, whose C library has no fnmatch
// (pattern_match_windows.cpp).
#pragma once

#include <string>

namespace kivunpack {

bool matches_pattern(const std::string& pattern, const std::string& text);

}  // namespace kivunpack
