// SPDX-License-Identifier: MIT
// Preloaded into a kivunpack run, this sends TEST_FIRST_SIGNAL right after
// the first write into a regular file, so that the run is inside a file's
// contents, and TEST_SECOND_SIGNAL as the first removal of a name begins,
// which is where the handler of the first signal takes the unfinished file
// away: a second Ctrl-C that comes while the clean-up is under way. With
// TEST_UNFINISHED_FILES=N, each thread that writes into a file stops there,
// inside its contents, and the first signal goes once N threads have: an
// ending signal while N files are unfinished. The signals go to the process,
// as a user's do, not to the thread that met the event.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace {

// The signals to send, read before the program starts, so that nothing but
// kill() runs inside a signal handler; 0 once sent, or when not asked for.
volatile sig_atomic_t first_signal = 0;
volatile sig_atomic_t second_signal = 0;
volatile sig_atomic_t unfinished_files = 0;
std::atomic<int> files_begun{0};

__attribute__((constructor)) void read_signals() {
  for (const auto& [variable, value] :
       {std::pair{"TEST_FIRST_SIGNAL", &first_signal}, std::pair{"TEST_SECOND_SIGNAL", &second_signal},
        std::pair{"TEST_UNFINISHED_FILES", &unfinished_files}}) {
    const char* number = std::getenv(variable);
    *value = number != nullptr ? std::atoi(number) : 0;
  }
}

void send_once(volatile sig_atomic_t& signal_number) {
  const int sending = signal_number;
  signal_number = 0;
  if (sending != 0) static_cast<void>(kill(getpid(), sending));
}

// The thread's first file stays unfinished until the signal ends the run.
void stop_inside_the_file() {
  thread_local bool stopped = false;
  if (stopped) return;
  stopped = true;
  if (files_begun.fetch_add(1) + 1 == unfinished_files) send_once(first_signal);
  for (;;) static_cast<void>(pause());
}

}  // namespace

extern "C" ssize_t write(int handle, const void* bytes, size_t count) {
  using write_call = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<write_call>(dlsym(RTLD_NEXT, "write"));
  const ssize_t written = real(handle, bytes, count);
  struct stat st;
  if (written > 0 && fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) {
    if (unfinished_files > 0) stop_inside_the_file();
    send_once(first_signal);
  }
  return written;
}

extern "C" int unlinkat(int dir, const char* name, int flags) {
  using unlinkat_call = int (*)(int, const char*, int);
  static const auto real = reinterpret_cast<unlinkat_call>(dlsym(RTLD_NEXT, "unlinkat"));
  send_once(second_signal);
  return real(dir, name, flags);
}
