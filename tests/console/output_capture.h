#pragma once
// Standard output caught in memory for as long as an output_capture lives:
// every write the console makes, and how many there were.

#include <string>
#include <string_view>
#include <utility>

#include "platform.h"

struct output_capture {
  std::string bytes;
  int writes = 0;
  bool refuse = false;  // every write fails and nothing arrives

  output_capture() : previous(host().write_standard_output) {
    current() = this;
    host().write_standard_output = catch_write;
  }
  ~output_capture() {
    host().write_standard_output = previous;
    current() = nullptr;
  }
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;

  // What arrived since the last call.
  std::string take() { return std::exchange(bytes, {}); }

 private:
  bool (*previous)(std::string_view);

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
};
