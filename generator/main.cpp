// SPDX-License-Identifier: MIT
// vosket: turns ALLEGRO.DEF into the export list ALLEGRO.EXP in the current
// directory. A lone --help or --version is answered; every other argument is
// ignored. The layers start before the flow so that every way the run can
// end restores the console and closes the files. The stamps start first: a
// malformed SOURCE_DATE_EPOCH stops the run before anything else is set up.

#include "console.h"
#include "export_list.h"
#include "help_request.h"
#include "line_files.h"
#include "run_end.h"
#include "stamps.h"

#include <string_view>

namespace {

constexpr std::string_view usage =
    "Usage: vosket\n"
    "Turns ALLEGRO.DEF in the current directory into the export list ALLEGRO.EXP,\n"
    "leaving out the names that hold an entry of IGNORE.TXT and adding the lines\n"
    "of ADD.TXT. All four files are in the current directory.\n"
    "\n"
    "vosket takes no options. A lone --help or --version answers and does nothing\n"
    "else; any other argument is ignored and the export list is made.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "With SOURCE_DATE_EPOCH set, the stamps give that moment, read as UTC.\n"
    "Exit status: 0 after a complete run, 1 after a fatal report or a malformed\n"
    "SOURCE_DATE_EPOCH.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = common::answer_help_or_version(argc, argv, "vosket", usage)) return *answered;
  vosket::start_stamps();
  vosket::start_run_end();
  vosket::start_console();
  vosket::start_line_files();
  vosket::run_export_list();
}
