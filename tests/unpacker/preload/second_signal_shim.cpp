// SPDX-License-Identifier: MIT
// Preloaded into a kivunpack run, this raises TEST_FIRST_SIGNAL right after
// the first write into a regular file, so that the run is inside a file's
// contents, and TEST_SECOND_SIGNAL as the first removal of a name begins,
// which is where the handler of the first signal takes the unfinished file
// away: a second Ctrl-C that comes while the clean-up is under way.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace {

// The signals to raise, read before the program starts, so that nothing but
// raise() runs inside a signal handler; 0 once raised, or when not asked for.
volatile sig_atomic_t first_signal = 0;
volatile sig_atomic_t second_signal = 0;

__attribute__((constructor)) void read_signals() {
  for (const auto& [variable, signal_number] :
       {std::pair{"TEST_FIRST_SIGNAL", &first_signal}, std::pair{"TEST_SECOND_SIGNAL", &second_signal}}) {
    const char* number = std::getenv(variable);
    *signal_number = number != nullptr ? std::atoi(number) : 0;
  }
}

void raise_once(volatile sig_atomic_t& signal_number) {
  const int raising = signal_number;
  signal_number = 0;
  if (raising != 0) static_cast<void>(raise(raising));
}

}  // namespace

extern "C" ssize_t write(int handle, const void* bytes, size_t count) {
  using write_call = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<write_call>(dlsym(RTLD_NEXT, "write"));
  const ssize_t written = real(handle, bytes, count);
  struct stat st;
  if (written > 0 && fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) raise_once(first_signal);
  return written;
}

extern "C" int unlinkat(int dir, const char* name, int flags) {
  using unlinkat_call = int (*)(int, const char*, int);
  static const auto real = reinterpret_cast<unlinkat_call>(dlsym(RTLD_NEXT, "unlinkat"));
  raise_once(second_signal);
  return real(dir, name, flags);
}
