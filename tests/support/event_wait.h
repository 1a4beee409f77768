// SPDX-License-Identifier: MIT
#pragma once
// Waits for an event by looking again and again, within the time the test
// has: every wait gives up before ctest's limit for the test ends it, so
// that a test whose event never comes fails with a line that names what it
// waited for, not at its limit without a word. The limit, in seconds, comes
// from TEST_TIME_LIMIT, which the build sets for every test; a test program
// run by hand takes 60.

#include <chrono>
#include <functional>
#include <string>

// True once `holds` holds. False once the test's time is nearly up, and
// then a line on standard error says that the wait for `what` gave up.
bool wait_until(const std::function<bool()>& holds, const std::string& what,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

// The seconds left before the waits give up, for a wait of another kind
// (a poll, say), which must not outlast them either.
std::chrono::milliseconds time_left_to_wait();
