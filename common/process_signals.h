// SPDX-License-Identifier: MIT
// How the tools set up the signals of their process: writes that fail report
// it as an error, and the signals that end a run reach the tool's own
// handler, which gives back what the run holds and ends by the same signal.
// On Windows (process_signals_windows.cpp) Ctrl-C, Ctrl-Break and the
// console's closing come to the handler as SIGINT or SIGBREAK, on a thread
// of their own, and the default action ends the process with
// STATUS_CONTROL_C_EXIT.
#pragma once

namespace common {

// A closed pipe or a file size limit then shows as a failed write
// (EPIPE, EFBIG) instead of ending the process.
void ignore_write_signals();

// Catches SIGINT, SIGTERM and SIGHUP with `handler`, which runs with all
// three held back: a second signal waits for it, and once the handler ends
// the process by the first (take_default_action), the second never acts. A
// signal the user had ignored (nohup) stays ignored.
void catch_ending_signals(void (*handler)(int));

// Takes the default action of `signal_number` at once, as if the signal had
// never been caught: for an ending signal the process ends by it; for a stop
// signal the process stops, and the call returns once it goes on. For the end
// of a handler that has given back what the run holds.
void take_default_action(int signal_number);

}  // namespace common
