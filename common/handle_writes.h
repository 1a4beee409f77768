// SPDX-License-Identifier: MIT
// Writing to a Windows handle until all is written, for the Windows hosts
// alone: their files and pipes go through WriteFile, whose failures say
// more than the C library's, and each host turns the result into its own
// kind of reason.
#pragma once

#include <windows.h>

#include <cstddef>

namespace common {

// Writes `count` bytes in pieces WriteFile takes; how many went out. A
// failure leaves its code in `error` (0 when none came), and a write that
// takes nothing ends it short.
std::size_t write_to_handle(HANDLE handle, const void* bytes, std::size_t count, DWORD& error);

}  // namespace common
