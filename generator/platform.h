#pragma once
// The host services vosket uses, gathered in one struct of plain functions so
// that tests can stand in for any of them (fail the Nth call, fake a full
// disk, fix the clock). host() is the one instance the program runs on; it
// starts out with the POSIX implementations of platform_posix.cpp.

#include <string_view>

struct platform {
  // Writes bytes to standard output, retrying interrupted and partial writes;
  // false when the bytes could not all be written.
  bool (*write_standard_output)(std::string_view bytes);
  // The rest is filled in with the layers that need it.
};

platform& host();
