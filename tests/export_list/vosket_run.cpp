// SPDX-License-Identifier: MIT
#include "vosket_run.h"

#include "child_process.h"
#include "file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

child_options vosket_in(const scratch_directory& directory, const run_options& options) {
  child_options child;
  child.program = TOOL_PATH;
  child.directory = directory.path;
  if (options.file_size_limit != RLIM_INFINITY) child.soft_limits = {{RLIMIT_FSIZE, options.file_size_limit}};
  return child;
}

run_result run_with_pipe(const scratch_directory& directory, const run_options& options) {
  child_run run = run_child(vosket_in(directory, options));
  return {run.end.exit_status, run.output};
}

// The output file lies beside the run's directory, not in it.
run_result run_with_file(const scratch_directory& directory, const run_options& options) {
  std::string name = directory.path + ".out";
  child_options child = vosket_in(directory, options);
  child.output = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (child.output < 0) throw std::runtime_error("creating the output file: " + std::string(std::strerror(errno)));
  pid_t started = start_child(child);
  close(child.output);
  run_result result{wait_for_child(started).exit_status, read_file_bytes(name)};
  std::filesystem::remove(name);
  return result;
}

}  // namespace

void scratch_directory::write(const std::string& name, const std::string& bytes) const {
  write_file_bytes(file(name), bytes);
}

std::string scratch_directory::read(const std::string& name) const {
  if (!holds(name)) throw std::runtime_error("cannot read " + name);
  return read_file_bytes(file(name));
}

bool scratch_directory::holds(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

run_result run_vosket(const scratch_directory& directory, const run_options& options) {
  return options.output_to_file ? run_with_file(directory, options) : run_with_pipe(directory, options);
}

std::string fixture(const std::string& name) {
  std::filesystem::path stored = std::filesystem::path(TEST_SOURCE_DIR) / "fixtures" / name;
  if (!std::filesystem::exists(stored)) throw std::runtime_error("missing fixture " + name);
  return read_file_bytes(stored);
}

void write_worked_example(const scratch_directory& directory) {
  directory.write("IGNORE.TXT", crlf_lines({"blit"}));
  directory.write("ALLEGRO.DEF", crlf_lines({"LIBRARY EXAMPLE", "EXPORTS", "    first @1", "    draw_sprite @2",
                                             "    blit_masked @3", "    clear @4"}));
  directory.write("ADD.TXT", crlf_lines({"; extra names", "extra_fn"}));
}

std::string banner_output() {
  return crlf_lines({"Vosket 1.0", "The export list generator for the Allegro library", "", "Reading IGNORE.TXT..."});
}

std::string status_output() {
  return banner_output() + crlf_lines({"Generating ALLEGRO.EXP from ALLEGRO.DEF..."});
}

std::string report_output(const std::string& message, const std::string& site) {
  return "\r\n" + message + " in module VOSKET   at address 1A4F:" + site + "\r\n";
}

std::vector<std::string> split_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start != bytes.size()) lines.push_back(bytes.substr(start));  // an unended last line
  return lines;
}
