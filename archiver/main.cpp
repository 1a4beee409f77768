// SPDX-License-Identifier: MIT
// kivpack: packs the directory it is started in, and everything below it,
// into "output.kiv". Takes no arguments; whatever is given is ignored.
#include "platform.h"
#include "read_ahead.h"
#include "run.h"

#include <clocale>
#include <cstdlib>

int main() {
  // Names on a terminal are shown in the user's character set; a locale
  // that cannot be set leaves "C", where only ASCII prints.
  static_cast<void>(std::setlocale(LC_CTYPE, ""));
  kivpack::prepare_process();
  kivpack::read_ahead_host host(kivpack::posix_platform());
  return kivpack::run_kivpack(host, kivpack::wants_short_names(std::getenv("LFN")));
}
