// SPDX-License-Identifier: MIT
#include "vosket_run.h"

#include "child_process.h"
#include "file_bytes.h"
#include "tool_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// A file for one of the run's streams, opened with the flags given.
int open_for_output(const std::string& name, int flags) {
  // O_CLOEXEC closes this descriptor when a started program is executed, so it does not leak into
  // the tool as a stray open file. With flags of 0 nothing is truncated and writing begins at byte
  // 0.
  const int handle = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (handle < 0) throw std::runtime_error("opening " + name + ": " + std::string(std::strerror(errno)));
  return handle;
}

// The file is removed only after it has been read; if the read throws, it stays on disk.
std::string read_and_remove(const std::string& name) {
  std::string bytes = read_file_bytes(name);
  std::filesystem::remove(name);
  return bytes;
}

// Everything about the child except its streams, which run_vosket and run_with_streams choose
// afterwards.
child_options vosket_in(const scratch_directory& directory, const run_options& options) {
  child_options child;
  const tool_command command = command_for_tool(options.program.empty() ? TOOL_PATH : options.program);
  child.program = command.program;
  child.arguments = command.arguments;
  child.directory = directory.path;
  child.environment = options.environment;
  // RLIM_INFINITY means that no limit was asked for, and then no entry is made at all.
  if (options.file_size_limit != RLIM_INFINITY) child.soft_limits = {{RLIMIT_FSIZE, options.file_size_limit}};
  return child;
}

// The errors member stays empty in each of these helpers; run_vosket fills it in.
run_result run_with_pipe(const child_options& child) {
  child_run run = run_child(child);
  return {run.end.exit_status, run.output, {}};
}

// Standard output into the named file, opened with the flags given, and
// standard error with it when asked.
int run_to_file(child_options child, const std::string& name, int flags, bool errors_too = false) {
  // The child options are a copy, so the descriptors set here never reach run_vosket, which still
  // closes the error file it opened itself.
  child.output = open_for_output(name, flags);
  // One descriptor for both streams means one shared file position, so their text follows in the
  // order written. Opening the file twice would start both at byte 0 and let them overwrite each
  // other.
  if (errors_too) child.error_output = child.output;
  pid_t started = start_child(child);
  close(child.output);
  return wait_for_child(started).exit_status;
}

// The output file lies beside the run's directory, not in it.
run_result run_with_file(const scratch_directory& directory, const child_options& child) {
  const std::string name = directory.path + ".out";
  const int status = run_to_file(child, name, O_TRUNC);
  return {status, read_and_remove(name), {}};
}

// Appended to, as the shell's >> does: the file keeps what it held.
run_result run_into(const scratch_directory& directory, const char* output_into, const child_options& child) {
  const std::string name = directory.file(output_into);
  // The size must be taken before the run. If the file held 10 bytes and holds 14 afterwards, the
  // output is the last 4; a missing file counts as 0. A run that left the file shorter than before
  // would make substr throw.
  const std::size_t held = std::filesystem::exists(name) ? std::filesystem::file_size(name) : 0;
  const int status = run_to_file(child, name, O_APPEND);
  return {status, read_file_bytes(name).substr(held), {}};
}

run_result run_over(const scratch_directory& directory, const run_options& options, const child_options& child) {
  const std::string name = directory.file(options.output_over);
  // Without O_TRUNC the old bytes behind the new ones survive: a file holding "abcdef" over which
  // the run writes "XY" reads back as "XYcdef".
  const int status = run_to_file(child, name, 0, options.errors_with_output);
  return {status, read_file_bytes(name), {}};
}

run_result run_without_streams(child_options child) {  // standard output left closed
  child.setup = [] { close(STDIN_FILENO); };
  return {wait_for_child(start_child(child)).exit_status, "", {}};
}

// When several choices are set, the first match wins: closed streams, then output_into, then
// output_over, then output_to_file. errors_with_output takes effect only together with
// output_over.
run_result run_with_streams(const scratch_directory& directory, const run_options& options,
                            const child_options& child) {
  if (options.closed_standard_streams) return run_without_streams(child);
  if (options.output_into != nullptr) return run_into(directory, options.output_into, child);
  if (options.output_over != nullptr) return run_over(directory, options, child);
  return options.output_to_file ? run_with_file(directory, child) : run_with_pipe(child);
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
  child_options child = vosket_in(directory, options);
  const std::string errors_name = directory.path + ".err";
  if (options.keep_errors) child.error_output = open_for_output(errors_name, O_TRUNC);
  if (options.errors_into != nullptr)
    child.error_output = open_for_output(directory.file(options.errors_into), O_APPEND);
  run_result result = run_with_streams(directory, options, child);
  // A negative value means that no error file was opened here. The run has been waited for by now,
  // so the file is complete when it is read below.
  if (child.error_output >= 0) close(child.error_output);
  // O_CREAT made the file before the run, so a tool that printed no errors gives an empty string,
  // not a failed read.
  if (options.keep_errors) result.errors = read_and_remove(errors_name);
  return result;
}

std::string fixture(const std::string& name) {
  std::filesystem::path stored = std::filesystem::path(TEST_SOURCE_DIR) / "fixtures" / name;
  if (!std::filesystem::exists(stored)) throw std::runtime_error("missing fixture " + name);
  return read_file_bytes(stored);
}

void write_worked_example(const scratch_directory& directory) {
  // The name blit is no whole export in ALLEGRO.DEF, but blit_masked begins with it.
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

// With "File not found" and "0001" this gives a blank line, then "File not found in module VOSKET
// at address 1A4F:0001". The three spaces are part of the expected text.
std::string report_output(const std::string& message, const std::string& site) {
  return "\r\n" + message + " in module VOSKET   at address 1A4F:" + site + "\r\n";
}

std::vector<std::string> split_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only the pair CR LF ends a line; a lone CR or LF stays inside it. For "ab\r\ncd" the first end
  // is 2 and the next start is 4, which leaves "cd" for the check below.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  // After a final CR LF start equals the size, so no empty extra line is added, and empty input
  // gives no lines.
  if (start != bytes.size()) lines.push_back(bytes.substr(start));  // an unended last line
  return lines;
}
