// SPDX-License-Identifier: MIT
#include "handle_writes.h"

#include <algorithm>

namespace common {

// Repeats WriteFile from where the last call stopped, so a partial write is carried on.
std::size_t write_to_handle(HANDLE handle, const void* bytes, std::size_t count, DWORD& error) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  std::size_t done = 0;
  error = 0;
  while (done < count) {
    DWORD written = 0;
    // Capped at 1 GiB, since a 64-bit count may not fit a DWORD.
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    if (!WriteFile(handle, from + done, piece, &written, nullptr)) {
      error = GetLastError();
      break;
    }
    // Going on could loop forever; error stays 0.
    if (written == 0) break;
    done += written;
  }
  return done;
}

}  // namespace common
