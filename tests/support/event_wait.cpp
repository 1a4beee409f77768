// SPDX-License-Identifier: MIT
#include "event_wait.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Each test runs in a process of its own, which ctest's limit counts from.
const clock_type::time_point started = clock_type::now();

std::chrono::seconds test_time_limit() {
  const char* given = std::getenv("TEST_TIME_LIMIT");
  int seconds = 0;
  if (given == nullptr) return std::chrono::seconds(60);
  const std::string_view text(given);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() && seconds > 0 ? std::chrono::seconds(seconds)
                                                                                 : std::chrono::seconds(60);
}

// A sixth of the limit, and at least three seconds, is left for the test to
// report and clean up.
clock_type::time_point give_up_at() {
  static const clock_type::time_point at = [] {
    const std::chrono::seconds limit = test_time_limit();
    return started + limit - std::max<std::chrono::seconds>(limit / 6, std::chrono::seconds(3));
  }();
  return at;
}

}  // namespace

std::chrono::milliseconds time_left_to_wait() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at() - clock_type::now());
  return std::max(left, std::chrono::milliseconds(0));
}

bool wait_until(const std::function<bool()>& holds, const std::string& what, std::chrono::milliseconds step) {
  for (;;) {
    if (holds()) return true;
    if (clock_type::now() >= give_up_at()) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - started);
      std::cerr << "gave up waiting for " << what << ", " << waited.count() << " s into the test, before its limit of "
                << test_time_limit().count() << " s\n";
      return false;
    }
    std::this_thread::sleep_for(step);
  }
}
