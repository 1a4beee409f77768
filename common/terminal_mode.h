// SPDX-License-Identifier: MIT
// The input mode of a terminal, changed for a while and given back. The mode
// is saved before it is changed and restored at most once, so that a signal
// handler and the normal way out may both call the restore. The host's own
// record of the mode (termios, a console's mode) is kept as bytes, so that
// this header names no host's type.
#pragma once

#include <atomic>
#include <cstddef>

namespace common {

struct terminal_mode {
  int handle = -1;
  alignas(std::max_align_t) unsigned char saved[128]{};
  std::atomic<bool> changed{false};
};

// Turns off line editing and echo on the terminal `handle`: a read then
// waits for `wait_for_bytes` bytes (0: it returns at once; a console waits
// for one key whatever is asked). False when the handle is no terminal or
// refuses the mode; nothing is changed then.
bool quiet_terminal_input(terminal_mode& mode, int handle, unsigned char wait_for_bytes);

// Gives the saved mode back, once; later calls do nothing. Safe in a
// signal handler.
void restore_terminal_mode(terminal_mode& mode);

}  // namespace common
