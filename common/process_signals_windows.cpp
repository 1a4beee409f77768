// SPDX-License-Identifier: MIT
// Windows has no signals that end a process the way POSIX's do: Ctrl-C,
// Ctrl-Break and the closing of the console come to a handler routine, on
// a thread of its own while the run goes on, and the process then ends
// with STATUS_CONTROL_C_EXIT, as a console program that does not catch them
// ends. A failed write comes back as an error anyway.
#include "process_signals.h"

#include <windows.h>

#include <csignal>

namespace common {
namespace {

void (*ending_handler)(int) = nullptr;

// Handled one at a time: a second event waits until the first one's
// handler has ended the process.
CRITICAL_SECTION handling;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  EnterCriticalSection(&handling);
  ending_handler(event == CTRL_BREAK_EVENT ? SIGBREAK : SIGINT);
  LeaveCriticalSection(&handling);
  return TRUE;
}

}  // namespace

void ignore_write_signals() {}

void catch_ending_signals(void (*handler)(int)) {
  InitializeCriticalSection(&handling);
  ending_handler = handler;
  // Fails only for a routine that cannot be added; the events then end the
  // process as they would have.
  static_cast<void>(SetConsoleCtrlHandler(on_console_event, TRUE));
}

void take_default_action(int) {
  // The status a console program gets from an uncaught Ctrl-C.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace common
