// SPDX-License-Identifier: MIT
// The odd files that kivpack meets in real trees, and kivpack itself run
// on a tree (a temporary directory of the test's own) as a process of its own.
#pragma once

#include "file_bytes.h"
#include "temporary_directory.h"
#include "text_lines.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

void set_mtime(const std::filesystem::path& path, std::time_t mtime);
std::tm calendar_time(int year, int month, int day, int hour, int minute, int second);
void make_fifo(const std::filesystem::path& path);
void make_socket(const std::filesystem::path& path);
// The names of a directory in the order the file system lists them,
// without the archive of a run, and without "." and ".." unless kept.
enum class listing_dots { left_out, kept };
std::vector<std::string> listing_order(const std::filesystem::path& dir, listing_dots dots = listing_dots::left_out);
// The order the tool under test lists them in: that of the file system,
// as its host sees it.
std::vector<std::string> tool_listing_order(const std::filesystem::path& dir);

enum class output_to {
  pipe,           // read by the test
  terminal,       // a pseudo-terminal in raw mode, read by the test
  closed_pipe,    // a pipe that nobody reads
  closed_stream,  // no standard output at all
};

struct run_options {
  std::string time_zone = "UTC";
  std::vector<std::string> environment;  // NAME=value, beside TZ
  output_to output = output_to::pipe;
  std::optional<unsigned long> file_size_limit;
  std::optional<unsigned long> open_files_limit;  // the soft limit only
  std::optional<unsigned long> stack_limit;       // the soft limit only
  std::filesystem::path program = TOOL_PATH;
  std::vector<std::string> arguments;  // for a program that starts kivpack, such as setpriv
};

struct run_result {
  int status = -1;      // the exit status, or 128 + the signal that ended it
  std::string output;   // standard output, byte for byte
  std::string archive;  // output.kiv after the run, empty when there is none
};

run_result run_kivpack(const std::filesystem::path& dir, const run_options& options = {});

// Options that run kivpack as the user and group `id`, without any other
// group, for whom permission bits count: a copy of kivpack that anyone may
// run is put into `tool` (a user other than root may not reach the build
// tree). Empty where the host cannot switch users (no right to, or no
// tool): setpriv takes any id, runuser only the named user nobody (65534).
inline constexpr unsigned nobody = 65534;
std::optional<run_options> as_user(const std::filesystem::path& tool, unsigned id);

// A run under way, for a test that acts on it before it ends.
struct started_run {
  int pid = -1;
  int output = -1;  // the test's end of standard output, -1 for none
};
started_run start_kivpack(const std::filesystem::path& dir, const run_options& options = {});
run_result finish_kivpack(const std::filesystem::path& dir, const started_run& run);

std::string first_line(const std::string& output);
std::string last_line(const std::string& output);
// The console of a run: its banner, then `lines`.
std::string console_of(const run_result& run, const std::vector<std::string>& lines);

// Bytes that differ from one position to the next, `seed` making one file
// differ from another.
std::string pattern(std::size_t size, int seed);

// Every name directly in `dir` ("." and ".." aside) with what it is: its
// mode and its contents (the size of a file above 1 MiB), or where it links to. Equal snapshots show that a
// run left the directory as it was.
std::map<std::string, std::string> directory_snapshot(const std::filesystem::path& dir);
