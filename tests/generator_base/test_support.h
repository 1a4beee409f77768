// SPDX-License-Identifier: MIT
#pragma once
// What the generator base tests share: the base driver run in a directory,
// and the fatal report line it prints.

#include "file_bytes.h"
#include "temporary_directory.h"

#include <string>
#include <vector>

struct driver_result {
  int status;  // the exit status, or -1 when a signal ended the driver
  std::string output;
};

// Runs the base driver with the script in the directory, standard input from
// /dev/null and standard output into a pipe.
driver_result run_driver(const std::string& directory, const std::vector<std::string>& script);

// The report line as the fatal report writes it, for the script step at that
// position.
std::string report_line(const std::string& message, unsigned position);
