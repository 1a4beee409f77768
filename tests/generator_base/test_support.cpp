// SPDX-License-Identifier: MIT
#include "test_support.h"

#include "call_sites.h"
#include "child_process.h"

#include <cstdio>

// Runs the driver through run_child and reduces the result to status and output, while report_line
// builds the text that the output is compared with.
driver_result run_driver(const std::string& directory, const std::vector<std::string>& script) {
  child_options options;
  options.program = DRIVER_DIR "/base_driver";
  options.arguments = script;
  options.directory = directory;
  child_run run = run_child(options);
  return {run.end.exit_status, run.output};
}

std::string report_line(const std::string& message, unsigned position) {
  // Four hex digits, a colon, four more and the ending NUL.
  char location[10];
  std::snprintf(location, sizeof location, "%04X:%04X", vosket::flow_segment, position);
  return "\r\n" + message + " in module VOSKET   at address " + location + "\r\n";
}
