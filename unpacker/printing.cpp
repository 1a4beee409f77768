// SPDX-License-Identifier: MIT
#include "printing.h"

#include <string>

namespace kivunpack {

// Takes entries from the walk one at a time and hands each file's contents to the console in
// pieces.
bool print_archive(entry_walk& walk) {
  console& con = walk.con;
  bool all_printed = true;
  walk_step step;
  while (con.output_error == 0 && next_step(walk, step)) {
    if (step.kind == step_kind::directory) {
      enter_directory(walk, step);
    } else if (step.kind == step_kind::skipped) {
      warn_about_skipped(walk, step);
      // Later entries are still printed; only the exit status changes.
      all_printed = false;
    } else if (step.kind == step_kind::file && contents_fit(walk.reader)) {
      for (auto piece = read_contents(walk.reader); !piece.empty(); piece = read_contents(walk.reader))
        print_raw(con, {reinterpret_cast<const char*>(piece.data()), piece.size()});
    }
  }
  // Can be true after an early stop: run_on_archive checks reader.fault, and run_kivunpack the
  // output error.
  return all_printed;
}

}  // namespace kivunpack
