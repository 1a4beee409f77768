// SPDX-License-Identifier: MIT
// What the Windows host makes of an entry that it has opened by a handle,
// the entry itself and never what a reparse point there names: a reparse
// point (a junction, a symbolic link, a mount point) is never entered,
// opened or removed as if it were the entry. The handle's attributes alone
// do not tell it (Wine follows a Unix symbolic link through the handle, and
// a handle may have reached another entry), so the verdict takes the
// directory's listing and the handle's own path as well. A rule of its own,
// beside the host, so that tests can hand it any evidence.
#pragma once

#include <cstdint>

namespace kivunpack {

struct entry_evidence {
  std::uint32_t handle_attributes = 0;  // FILE_ATTRIBUTE_* of the open handle
  bool listed = false;                  // the listing of its directory holds the name
  std::uint32_t listed_attributes = 0;  // and gives it these
  bool own_path = false;                // the handle's path is the directory's and the name
};

enum class entry_verdict : unsigned char { missing, reparse_point, directory, other };

entry_verdict judge_entry(const entry_evidence& evidence);

inline constexpr std::uint32_t attribute_directory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t attribute_reparse_point = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

}  // namespace kivunpack
