// SPDX-License-Identifier: MIT
#include "posix_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

int write_all(int handle, const void* bytes, std::size_t count) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    // A write may take only part of the bytes, so each pass starts again where the last one
    // stopped.
    const ssize_t written = retry_interrupted([&] { return ::write(handle, from, count); });
    if (written < 0) return errno;
    // Without this a write that takes nothing would repeat forever, as count would never fall.
    if (written == 0) return ENOSPC;
    from += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

unsigned current_umask() {
  const mode_t mask = umask(0);
  static_cast<void>(umask(mask));  // umask cannot fail
  return mask;
}

int fill_random(void* bytes, std::size_t count) {
  auto* to = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t got = retry_interrupted([&] { return ::getrandom(to, count, 0); });
    if (got < 0) return errno;
    to += got;
    count -= static_cast<std::size_t>(got);
  }
  return 0;
}

int write_standard_output(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

bool reopen_closed_standard_streams() {
  bool output_closed = false;
  // Opening takes the lowest free handle, which is the closed stream.
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    // Only EBADF means the stream is closed. Going upwards, every lower handle is already open, so
    // the open below gets exactly this number.
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    output_closed = output_closed || stream == STDOUT_FILENO;
    // The handle stays open on purpose, to hold the stream's place. After a failure a later open
    // would fill this lower gap instead.
    if (::open("/dev/null", O_RDWR) < 0) break;
  }
  return output_closed;
}

}  // namespace common
