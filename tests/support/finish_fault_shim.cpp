// SPDX-License-Identifier: MIT
// Preloaded into a program that a test runs, this fails one of the last
// steps of putting a finished file in place, as FINISH_FAULT says:
//   data-sync       fdatasync fails with EIO, as on a disk that fails
//   directory-sync  fsync of a directory fails with EIO
//   kill-at-rename  rename kills the process with SIGKILL before it renames
// Every other call is the system's.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

bool fault_is(const char* fault) {
  const char* asked = std::getenv("FINISH_FAULT");
  return asked != nullptr && std::strcmp(asked, fault) == 0;
}

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fdatasync(int handle) {
  static const auto real = next<int (*)(int)>("fdatasync");
  if (!fault_is("data-sync")) return real(handle);
  errno = EIO;
  return -1;
}

extern "C" int fsync(int handle) {
  static const auto real = next<int (*)(int)>("fsync");
  struct stat st;
  if (!fault_is("directory-sync") || fstat(handle, &st) != 0 || !S_ISDIR(st.st_mode)) return real(handle);
  errno = EIO;
  return -1;
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  if (fault_is("kill-at-rename")) raise(SIGKILL);
  return real(from, to);
}
