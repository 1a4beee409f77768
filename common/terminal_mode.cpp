// SPDX-License-Identifier: MIT
#include "terminal_mode.h"

#include "posix_io.h"

#include <termios.h>

#include <cstring>

namespace common {
namespace {

static_assert(sizeof(termios) <= sizeof terminal_mode::saved);

termios saved_of(const terminal_mode& mode) {
  termios settings;
  std::memcpy(&settings, mode.saved, sizeof settings);
  return settings;
}

}  // namespace

bool quiet_terminal_input(terminal_mode& mode, int handle, unsigned char wait_for_bytes) {
  termios settings;
  if (::tcgetattr(handle, &settings) != 0) return false;
  std::memcpy(mode.saved, &settings, sizeof settings);
  termios quiet = settings;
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
  const termios settings = saved_of(mode);
  // Nothing more can be done for a terminal that refuses its own settings.
  static_cast<void>(retry_interrupted([&] { return ::tcsetattr(mode.handle, TCSANOW, &settings); }));
}

}  // namespace common
