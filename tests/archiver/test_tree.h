// The odd files that kivpack meets in real trees, and kivpack itself run
// on a tree (a temporary directory of the test's own) as a process of its own.
#pragma once

#include "file_bytes.h"
#include "temporary_directory.h"
#include "text_lines.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

void set_mtime(const std::filesystem::path& path, std::time_t mtime);
std::tm calendar_time(int year, int month, int day, int hour, int minute, int second);
void make_fifo(const std::filesystem::path& path);
void make_socket(const std::filesystem::path& path);
// The names of a directory in the order the file system lists them,
// without "." and ".." and the archive of a run.
std::vector<std::string> listing_order(const std::filesystem::path& dir);

enum class output_to {
  pipe,           // read by the test
  terminal,       // a pseudo-terminal in raw mode, read by the test
  closed_pipe,    // a pipe that nobody reads
  closed_stream,  // no standard output at all
};

struct run_options {
  std::string time_zone = "UTC";
  output_to output = output_to::pipe;
  std::optional<unsigned long> file_size_limit;
  std::optional<unsigned long> open_files_limit;  // the soft limit only
  std::filesystem::path program = TOOL_PATH;
};

struct run_result {
  int status = -1;      // the exit status, or 128 + the signal that ended it
  std::string output;   // standard output, byte for byte
  std::string archive;  // output.kiv after the run, empty when there is none
};

run_result run_kivpack(const std::filesystem::path& dir, const run_options& options = {});
