// SPDX-License-Identifier: MIT
// kivpack: packs the directory it is started in, and everything below it,
// into "output.kiv". A lone --help or --version is answered; every other
// argument is ignored, with a note on standard error.
#include "help_request.h"
#include "platform.h"
#include "read_ahead.h"
#include "run.h"

#include <clocale>
#include <string_view>

namespace {

constexpr std::string_view usage =
    "Usage: kivpack\n"
    "Packs the current directory, and every directory below it, into the KIV\n"
    "archive output.kiv in that directory. An older output.kiv is replaced only\n"
    "once the new archive is whole.\n"
    "\n"
    "kivpack takes no options. A lone --help or --version answers and does\n"
    "nothing else; any other argument is ignored, with a note on standard error,\n"
    "and the directory is packed.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "With LFN set to a value beginning with n or N, entries get short 8.3 names.\n"
    "With SOURCE_DATE_EPOCH set, entries come in name order with stamps clamped\n"
    "to it and packed from UTC, so the same tree gives the same archive.\n"
    "Exit status: 0 when output.kiv holds the new archive, warnings or not; 1\n"
    "after an ERROR line, with any older output.kiv left as it was.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = common::answer_help_or_version(argc, argv, "kivpack", usage)) return *answered;
  common::note_ignored_arguments(argc, "kivpack",
                                 "it packs the directory it is started in, and the arguments are ignored");
  // Names on a terminal are shown in the user's character set; a locale
  // that cannot be set leaves "C", where only ASCII prints.
  static_cast<void>(std::setlocale(LC_CTYPE, ""));
  kivpack::prepare_process();
  const kivpack::run_settings settings =
      kivpack::settings_from(kivpack::environment_value("LFN"), kivpack::environment_value("SOURCE_DATE_EPOCH"));
  kivpack::read_ahead_host host(kivpack::host_platform(), kivpack::entry_order_of(settings));
  return kivpack::run_kivpack(host, settings);
}
