#pragma once
// What the generator base tests share: a temporary directory of their own,
// whole-file reads and writes, and running the base driver in a directory.

#include <string>
#include <vector>

struct temporary_directory {
  std::string path;
  temporary_directory();
  ~temporary_directory();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, const std::string& bytes);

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
