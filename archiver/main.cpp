// SPDX-License-Identifier: MIT
// kivpack: packs the directory it is started in, and everything below it,
// into "output.kiv". Takes no arguments; whatever is given is ignored.
#include "platform.h"
#include "read_ahead.h"
#include "run.h"

#include <clocale>

int main() {
  // Names on a terminal are shown in the user's character set; a locale
  // that cannot be set leaves "C", where only ASCII prints.
  static_cast<void>(std::setlocale(LC_CTYPE, ""));
  kivpack::prepare_process();
  const kivpack::run_settings settings =
      kivpack::settings_from(kivpack::environment_value("LFN"), kivpack::environment_value("SOURCE_DATE_EPOCH"));
  kivpack::read_ahead_host host(kivpack::posix_platform(), kivpack::entry_order_of(settings));
  return kivpack::run_kivpack(host, settings);
}
