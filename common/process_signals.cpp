// SPDX-License-Identifier: MIT
#include "process_signals.h"

#include <signal.h>

#include <initializer_list>

namespace common {

void ignore_write_signals() {
  // signal() fails only for an invalid number, and these are valid.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
}

void catch_ending_signals(void (*handler)(int)) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    // A second signal, of any of the three kinds, waits until the handler
    // has given back what the run holds: ended by its default action at
    // once, it would leave that half done.
    sigemptyset(&action.sa_mask);
    for (const int held : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, held);
    static_cast<void>(::sigaction(signal_number, &action, nullptr));
  }
}

void take_default_action(int signal_number) {
  static_cast<void>(::signal(signal_number, SIG_DFL));
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &just_this, nullptr));
  static_cast<void>(::raise(signal_number));
}

}  // namespace common
