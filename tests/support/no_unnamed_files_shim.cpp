// SPDX-License-Identifier: MIT
// Preloaded into a program that a test runs, this makes every file system
// seem one that cannot make unnamed files (as FUSE cannot): open with
// O_TMPFILE fails with EOPNOTSUPP. Every other open is the system's.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using open_call = int (*)(const char*, int, ...);

int refuse_unnamed(open_call real, const char* path, int flags, va_list more) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // The mode is there only when the flags ask for one.
  const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(more, unsigned)) : 0;
  return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = reinterpret_cast<open_call>(dlsym(RTLD_NEXT, "open"));
  va_list more;
  va_start(more, flags);
  const int handle = refuse_unnamed(real, path, flags, more);
  va_end(more);
  return handle;
}

extern "C" int open64(const char* path, int flags, ...) {
  static const auto real = reinterpret_cast<open_call>(dlsym(RTLD_NEXT, "open64"));
  va_list more;
  va_start(more, flags);
  const int handle = refuse_unnamed(real, path, flags, more);
  va_end(more);
  return handle;
}
