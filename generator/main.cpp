// SPDX-License-Identifier: MIT
// vosket: turns ALLEGRO.DEF into the export list ALLEGRO.EXP in the current
// directory. It takes no arguments; the layers start before the flow so that
// every way the run can end restores the console and closes the files. The
// stamps start first: a malformed SOURCE_DATE_EPOCH stops the run before
// anything else is set up.

#include "console.h"
#include "export_list.h"
#include "line_files.h"
#include "run_end.h"
#include "stamps.h"

int main() {
  vosket::start_stamps();
  vosket::start_run_end();
  vosket::start_console();
  vosket::start_line_files();
  vosket::run_export_list();
}
