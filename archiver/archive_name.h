// SPDX-License-Identifier: MIT
// The names the archive goes by in the starting directory: "output.kiv",
// and while it is made on a file system that cannot keep it unnamed, a
// temporary name beside it, ".output.kiv-" and 16 random lower-case hex
// digits. Random, so that nobody can take or block the name in advance;
// narrow, so that the walk can leave out every name of that form (the
// leftover of a killed run too) without taking a user's file for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivpack {

inline constexpr const char* output_name = "output.kiv";

// Room for a temporary name and its terminating zero.
inline constexpr std::size_t aside_name_room = 32;

// The temporary name made of `random`, into `name`; it calls nothing a
// signal handler could not, so the name can be made while signals wait.
void format_aside_name(std::uint64_t random, char (&name)[aside_name_room]);

bool is_aside_name(std::string_view name_on_host);

// "output.kiv" (the archive a run replaces) or a temporary name: in the
// starting directory, never archived and given no short name.
bool is_archive_name(std::string_view name_on_host);

}  // namespace kivpack
