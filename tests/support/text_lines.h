// SPDX-License-Identifier: MIT
#pragma once
// Lines of text as the tools' files and consoles hold them.

#include <string>
#include <vector>

// Each line given with CR LF behind it.
std::string crlf_lines(const std::vector<std::string>& lines);
