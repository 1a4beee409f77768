#include "test_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "call_sites.h"

temporary_directory::temporary_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vosket-base-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

temporary_directory::~temporary_directory() {
  // Files made read-only by a test go too: the directory is the test's own.
  nftw(
      path.c_str(), [](const char* name, const struct stat*, int, FTW*) { return std::remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

[[noreturn]] void start_driver(const std::string& directory, const std::vector<std::string>& script, int output) {
  std::string program = DRIVER_DIR "/base_driver";
  std::vector<char*> args{program.data()};
  for (const std::string& step : script) args.push_back(const_cast<char*>(step.c_str()));
  args.push_back(nullptr);
  int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || chdir(directory.c_str()) != 0) _exit(97);
  execv(program.c_str(), args.data());
  _exit(96);
}

}  // namespace

driver_result run_driver(const std::string& directory, const std::vector<std::string>& script) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    close(pipe_ends[0]);
    start_driver(directory, script, pipe_ends[1]);
  }
  close(pipe_ends[1]);
  driver_result result{-1, ""};
  char chunk[4096];
  for (;;) {
    ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string report_line(const std::string& message, unsigned position) {
  char location[10];
  std::snprintf(location, sizeof location, "%04X:%04X", flow_segment, position);
  return "\r\n" + message + " in module VOSKET   at address " + location + "\r\n";
}
