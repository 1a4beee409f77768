// SPDX-License-Identifier: MIT
// Preloaded into a program that a test runs, this makes the real-time clock
// read TEST_CLOCK_SECONDS (seconds since 1970) when it is set, so that the
// test can move the clock of a real run where it wants it. Every other clock,
// and the real-time clock without the variable, is the system's.

#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  using clock_call = int (*)(clockid_t, struct timespec*);
  static const auto real = reinterpret_cast<clock_call>(dlsym(RTLD_NEXT, "clock_gettime"));
  const char* fixed = std::getenv("TEST_CLOCK_SECONDS");
  if (clock != CLOCK_REALTIME || fixed == nullptr) return real(clock, now);
  now->tv_sec = static_cast<time_t>(std::strtoll(fixed, nullptr, 10));
  now->tv_nsec = 0;
  return 0;
}
