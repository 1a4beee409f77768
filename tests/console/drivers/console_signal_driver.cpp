// SPDX-License-Identifier: MIT
// Prints on the real terminal, then is ended by the signal given as its
// argument, before the run could end by itself.

#include "console.h"

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vosket::start_console();
  vosket::print_line("about to be stopped");
  vosket::print_text("here");
  std::raise(std::atoi(argv[1]));
  return 3;  // the signal ends the process first
}
