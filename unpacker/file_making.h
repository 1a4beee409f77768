// SPDX-License-Identifier: MIT
// One file of the archive made in its directory, only by the directory's
// handle: created where nothing has its name (or, under -o, under a name
// aside that takes the old file's place once the new one is whole), filled
// piece by piece, given its time and mode, and left under its name only when
// whole. What is to be said of the file comes back as text, so that the
// caller tells it in the archive's order; any thread may make a file.
#pragma once

#include "archive_reader.h"
#include "platform.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kivunpack {

// What -o and -n ask, and the mode of a read-only file under the umask.
struct making_rules {
  bool replace_files = false;
  bool keep_files = false;
  unsigned read_only_mode = 0;
};

struct file_to_make {
  int dir = -1;
  const std::string* disk = nullptr;  // the name in the target
  std::uint8_t attribute = 0;
  std::optional<std::time_t> modified;  // none for a stamp that is no date
};

// A file under way. Where it cannot be created, `handle` is -1.
struct file_in_making {
  opened file;
  std::string aside;  // empty when written under its own name
  int error = 0;      // the first failed write
  std::vector<std::string> said;
};

// Creates the file; what stands in its way is said, and leaves no handle.
file_in_making start_file(platform& host, const making_rules& rules, const file_to_make& file);

// Writes a piece of the contents; after a failed write, the rest is dropped.
void write_piece(platform& host, file_in_making& making, std::span<const unsigned char> piece);

// Ends the file once its contents are written or `ending` (the damage that
// cut them short) came. True when it is whole in its place; else nothing of
// it is left and why is said.
bool end_file(platform& host, const making_rules& rules, const file_to_make& file, file_in_making& making,
              const damage& ending);

}  // namespace kivunpack
