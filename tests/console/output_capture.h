// SPDX-License-Identifier: MIT
#pragma once
// Standard output caught in memory for as long as an output_capture lives:
// every byte the console writes or hands on to be gathered, in order, and how
// many writes and hand-ons there were.

#include "vosket_host_double.h"

#include <string>

struct output_capture {
  vosket_host_double stand_in;
  std::string& bytes = stand_in.output;
  int& writes = stand_in.output_writes;
  int& gathers = stand_in.output_gathers;
  bool& refuse = stand_in.refuse_output;  // every write fails and nothing arrives

  output_capture() { stand_in.keep_output = true; }

  // What arrived since the last call.
  std::string take() { return stand_in.take_output(); }
};
