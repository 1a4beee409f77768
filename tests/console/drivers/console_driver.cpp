// SPDX-License-Identifier: MIT
// Runs the console script on the real terminal and ends the run as vosket
// does, so that the final action gives the terminal back.

#include "../console_script.h"
#include "run_end.h"

int main() {
  vosket::start_console();
  run_console_script();
  vosket::end_run();
}
