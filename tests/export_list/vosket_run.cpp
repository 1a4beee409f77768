#include "vosket_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string temporary_root() {
  const char* root = std::getenv("TMPDIR");
  return root && *root ? root : "/tmp";
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Only async-signal-safe calls between fork and exec; any failure there ends
// the child with status 127, which no test expects.
[[noreturn]] void exec_in_child(const char* directory, int output, const run_options& options) {
  int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || chdir(directory) != 0) _exit(127);
  if (options.file_size_limit != RLIM_INFINITY) {
    rlimit limit{options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  execl(TOOL_PATH, TOOL_PATH, static_cast<char*>(nullptr));
  _exit(127);
}

std::string read_all(int handle) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(handle, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("reading the tool's output");
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("waiting for the tool");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

run_result run_with_pipe(const scratch_directory& directory, const run_options& options) {
  int ends[2];
  if (pipe(ends) != 0) fail("pipe");
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    close(ends[0]);
    exec_in_child(directory.path.c_str(), ends[1], options);
  }
  close(ends[1]);
  run_result result;
  result.output = read_all(ends[0]);
  close(ends[0]);
  result.exit_status = wait_for(child);
  return result;
}

// The output file lies beside the run's directory, not in it.
run_result run_with_file(const scratch_directory& directory, const run_options& options) {
  std::string name = directory.path + ".out";
  int output = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) fail("creating the output file");
  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) exec_in_child(directory.path.c_str(), output, options);
  close(output);
  run_result result;
  result.exit_status = wait_for(child);
  std::ifstream in(name, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(name);
  return result;
}

}  // namespace

scratch_directory::scratch_directory() {
  std::string pattern = temporary_root() + "/vosket-test-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  path = pattern;
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void scratch_directory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + name);
}

std::string scratch_directory::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool scratch_directory::holds(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

run_result run_vosket(const scratch_directory& directory, const run_options& options) {
  return options.output_to_file ? run_with_file(directory, options) : run_with_pipe(directory, options);
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

void write_worked_example(const scratch_directory& directory) {
  directory.write("IGNORE.TXT", crlf_lines({"blit"}));
  directory.write("ALLEGRO.DEF", crlf_lines({"LIBRARY EXAMPLE", "EXPORTS", "    first @1",
                                            "    draw_sprite @2", "    blit_masked @3",
                                            "    clear @4"}));
  directory.write("ADD.TXT", crlf_lines({"; extra names", "extra_fn"}));
}

std::string banner_output() {
  return crlf_lines({"Vosket 1.0", "The export list generator for the Allegro library", "",
                     "Reading IGNORE.TXT..."});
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
