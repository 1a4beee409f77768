// SPDX-License-Identifier: MIT
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Opens a pseudo-terminal pair and sets its mode before the caller gets either side, throwing with
// errno's text when a checked step fails.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

pseudo_terminal_ends open_pseudo_terminal(terminal_handling handling) {
  pseudo_terminal_ends ends;
  ends.main_side = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The other side can be opened only after grantpt and unlockpt, in that order.
  check(ends.main_side >= 0 && grantpt(ends.main_side) == 0 && unlockpt(ends.main_side) == 0, "pseudo-terminal");
  ends.other_side = open(ptsname(ends.main_side), O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(ends.other_side >= 0, "pseudo-terminal");
  termios mode;
  check(tcgetattr(ends.other_side, &mode) == 0, "tcgetattr");
  if (handling == terminal_handling::raw) {
    cfmakeraw(&mode);
  } else {
    // With OPOST on, the terminal could turn a program's "\n" into "\r\n" before the test reads
    // it.
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag |= ICANON | ECHO;
  }
  check(tcsetattr(ends.other_side, TCSANOW, &mode) == 0, "tcsetattr");
  return ends;
}
