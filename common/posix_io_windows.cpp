// SPDX-License-Identifier: MIT
// The same chores on Windows, over the C runtime's handles (0, 1 and 2 are
// the standard streams there too), which the tools' Windows platform files
// use for the standard streams; files of their own they reach by the
// system's handles.
#include "posix_io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <climits>

namespace common {

int write_all(int handle, const void* bytes, std::size_t count) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    // _write takes an unsigned int count.
    const unsigned piece = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
    const int written = retry_interrupted([&] { return ::_write(handle, from, piece); });
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    from += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

unsigned current_umask() {
  // Windows has no permission bits for new files to leave out.
  return 0;
}

int fill_random(void* bytes, std::size_t count) {
  auto* to = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    const ULONG piece = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, to, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return EIO;
    to += piece;
    count -= piece;
  }
  return 0;
}

int write_standard_output(std::string_view bytes) {
  return write_all(1, bytes.data(), bytes.size());
}

bool reopen_closed_standard_streams() {
  bool output_closed = false;
  for (int stream = 0; stream <= 2; ++stream) {
    // Bytes go out as they are: the tools write their own line ends.
    if (::_get_osfhandle(stream) != -1) {
      static_cast<void>(::_setmode(stream, _O_BINARY));
      continue;
    }
    output_closed = output_closed || stream == 1;
    // Opening takes the lowest free handle, which is the closed stream.
    if (::_open("NUL", _O_RDWR | _O_BINARY) < 0) break;
  }
  return output_closed;
}

}  // namespace common
