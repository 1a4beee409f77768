// SPDX-License-Identifier: MIT
#include "terminal_mode.h"

#include "posix_io.h"

namespace common {

bool quiet_terminal_input(terminal_mode& mode, int handle, cc_t wait_for_bytes) {
  if (::tcgetattr(handle, &mode.saved) != 0) return false;
  termios quiet = mode.saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = wait_for_bytes;
  quiet.c_cc[VTIME] = 0;
  mode.handle = handle;
  // Marked before the change, so that a signal arriving during it restores.
  mode.changed.store(true);
  if (retry_interrupted([&] { return ::tcsetattr(handle, TCSANOW, &quiet); }) == 0) return true;
  mode.changed.store(false);
  return false;
}

void restore_terminal_mode(terminal_mode& mode) {
  if (!mode.changed.exchange(false)) return;
  // Nothing more can be done for a terminal that refuses its own settings.
  static_cast<void>(retry_interrupted([&] { return ::tcsetattr(mode.handle, TCSANOW, &mode.saved); }));
}

}  // namespace common
