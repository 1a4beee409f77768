// SPDX-License-Identifier: MIT
// A console's input mode: line input and echo off, so that a read gives
// each key as it comes.
#include "terminal_mode.h"

#include <io.h>
#include <windows.h>

#include <cstring>

namespace common {
namespace {

static_assert(sizeof(DWORD) <= sizeof terminal_mode::saved);

HANDLE console_of(int handle) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
}

}  // namespace

bool quiet_terminal_input(terminal_mode& mode, int handle, unsigned char) {
  const HANDLE console = console_of(handle);
  DWORD settings = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &settings)) return false;
  std::memcpy(mode.saved, &settings, sizeof settings);
  mode.handle = handle;
  mode.changed.store(true);
  if (SetConsoleMode(console, settings & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) return true;
  mode.changed.store(false);
  return false;
}

void restore_terminal_mode(terminal_mode& mode) {
  if (!mode.changed.exchange(false)) return;
  DWORD settings = 0;
  std::memcpy(&settings, mode.saved, sizeof settings);
  static_cast<void>(SetConsoleMode(console_of(mode.handle), settings));
}

}  // namespace common
