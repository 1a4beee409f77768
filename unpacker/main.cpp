// SPDX-License-Identifier: MIT
// kivunpack: lists, checks and safely extracts KIV archives.
#include "platform.h"
#include "run.h"

#include <new>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  kivunpack::platform& host = kivunpack::posix_platform();
  try {
    kivunpack::prepare_process();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return kivunpack::run_kivunpack(host, arguments);
  } catch (const std::bad_alloc&) {
    // The run cannot go on; it ends as a signal would end it, with no file
    // left cut short, and in a way a script can tell.
    kivunpack::remove_unfinished_file();
    host.write_error("kivunpack: out of memory\n");
    return 1;
  }
}
