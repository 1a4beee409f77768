#pragma once
// Standard output caught in memory for as long as an output_capture lives:
// every byte the console writes or hands on to be gathered, in order, and how
// many writes and hand-ons there were.

#include "platform.h"

#include <string>
#include <string_view>
#include <utility>

struct output_capture {
  std::string bytes;
  int writes = 0;
  int gathers = 0;
  bool refuse = false;  // every write fails and nothing arrives

  output_capture() : previous(host().write_standard_output), previous_gather(host().gather_standard_output) {
    current() = this;
    host().write_standard_output = catch_write;
    host().gather_standard_output = catch_gather;
  }
  ~output_capture() {
    host().write_standard_output = previous;
    host().gather_standard_output = previous_gather;
    current() = nullptr;
  }
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;

  // What arrived since the last call.
  std::string take() { return std::exchange(bytes, {}); }

 private:
  bool (*previous)(std::string_view);
  void (*previous_gather)(std::string_view);

  static output_capture*& current() {
    static output_capture* capture = nullptr;
    return capture;
  }
  static bool catch_write(std::string_view written) {
    output_capture& capture = *current();
    ++capture.writes;
    if (capture.refuse) return false;
    capture.bytes += written;
    return true;
  }
  static void catch_gather(std::string_view gathered) {
    output_capture& capture = *current();
    ++capture.gathers;
    if (!capture.refuse) capture.bytes += gathered;
  }
};
