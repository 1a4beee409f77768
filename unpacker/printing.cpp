// SPDX-License-Identifier: MIT
#include "printing.h"

#include <string>

namespace kivunpack {

bool print_archive(entry_walk& walk) {
  console& con = walk.con;
  bool all_printed = true;
  walk_step step;
  while (con.output_error == 0 && next_step(walk, step)) {
    const bool directory = step.kind == step_kind::directory;
    if (step.kind == step_kind::level_left || (directory && !step.chosen)) {
      if (directory) enter_directory(walk, false);
    } else if (!step.skipped.empty()) {
      warn_about_skipped(walk, step);
      all_printed = false;
      if (directory) skip_directory(walk, false);
    } else if (directory) {
      enter_directory(walk, true);
    } else {
      for (auto piece = read_contents(walk.reader); !piece.empty(); piece = read_contents(walk.reader))
        print_raw(con, {reinterpret_cast<const char*>(piece.data()), piece.size()});
    }
  }
  return all_printed;
}

}  // namespace kivunpack
