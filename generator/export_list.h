// SPDX-License-Identifier: MIT
#pragma once
// The export list flow: everything vosket does from its banner to its end. It
// loads IGNORE.TXT, turns ALLEGRO.DEF into ALLEGRO.EXP between a header and a
// trailer, appends ADD.TXT, and shows each exported name on the progress line.
// It owns the run's state (the ignore list, the progress line's column and
// length); the files belong to the line file layer and every failure ends the
// run inside the layer that met it.

#include <string_view>

namespace vosket {

// Runs the whole flow; the run ends in it, through end_run or a fatal report.
[[noreturn]] void run_export_list();

// The name of a definition line: the line without the spaces at both ends,
// cut before its first space. Only the space (0x20) counts as blank.
std::string_view extract_name(std::string_view line);

}  // namespace vosket
