// The POSIX implementation of vosket's host services.

#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

int failure() {
  return -errno;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Stream output of a long run would otherwise cost a system call per name.
struct gathered_output {
  std::array<char, 65536> bytes;
  std::size_t size = 0;
};
gathered_output gathered;

bool write_gathered() {
  std::string_view waiting(gathered.bytes.data(), gathered.size);
  gathered.size = 0;
  return write_all(waiting);
}

bool posix_write_standard_output(std::string_view bytes) {
  bool earlier = write_gathered();
  return write_all(bytes) && earlier;
}

void posix_gather_standard_output(std::string_view bytes) {
  if (bytes.size() > gathered.bytes.size() - gathered.size) (void)write_gathered();
  if (bytes.size() > gathered.bytes.size()) {
    (void)write_all(bytes);
    return;
  }
  bytes.copy(gathered.bytes.data() + gathered.size, bytes.size());
  gathered.size += bytes.size();
}

bool posix_standard_input_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool posix_standard_output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

// The signals that would end the process during the key wait are caught for
// its length only, so that the terminal mode is restored before they act.
constexpr int wait_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t wait_interrupted = 0;

void note_interruption(int) {
  wait_interrupted = 1;
}

void pause_briefly() {
  timespec left{0, 200'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR && !wait_interrupted) {
  }
}

void read_one_key() {
  unsigned char key = 0;
  while (!wait_interrupted) {
    ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    return;  // a key, the end of input or an error: the wait is over
  }
}

void set_terminal_mode(const termios& mode) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

void posix_wait_for_key() {
  struct sigaction catching {};
  catching.sa_handler = note_interruption;
  sigemptyset(&catching.sa_mask);
  struct sigaction previous[std::size(wait_signals)];
  wait_interrupted = 0;
  // sigaction cannot fail for these signals and a valid handler.
  for (std::size_t i = 0; i < std::size(wait_signals); ++i) ::sigaction(wait_signals[i], &catching, &previous[i]);

  termios saved{};
  bool have_mode = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_mode) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    set_terminal_mode(quiet);
  }
  pause_briefly();
  (void)::tcflush(STDIN_FILENO, TCIFLUSH);  // a failure only leaves the typed-ahead keys
  read_one_key();
  if (have_mode) set_terminal_mode(saved);

  for (std::size_t i = 0; i < std::size(wait_signals); ++i) ::sigaction(wait_signals[i], &previous[i], nullptr);
}

void posix_ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void posix_exit_process(int status) {
  (void)write_gathered();
  std::exit(status);
}

// Neither call fails for the real-time clock in a year that fits a time_t;
// should one fail all the same, the reading is the start of 1970 rather than
// an error that the stamps have no way to report.
clock_reading posix_read_clock() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) now = {};
  std::tm local{};
  if (::localtime_r(&now.tv_sec, &local) == nullptr) {
    local = {};
    local.tm_year = 70;
    local.tm_mday = 1;
  }
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_nsec / 10'000'000)};
}

int posix_current_directory(std::string& path) {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return failure();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  path = std::move(buffer);
  return 0;
}

int open_with(const char* name, int flags) {
  for (;;) {
    int handle = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle >= 0) return handle;
    if (errno != EINTR) return failure();
  }
}

int posix_open_for_reading(const char* name) {
  return open_with(name, O_RDONLY);
}
int posix_open_for_writing(const char* name) {
  return open_with(name, O_WRONLY);
}
int posix_create_for_writing(const char* name) {
  return open_with(name, O_WRONLY | O_CREAT);
}

void describe(const struct stat& status, file_info& info) {
  info.regular = S_ISREG(status.st_mode);
  info.directory = S_ISDIR(status.st_mode);
  info.owner_may_write = (status.st_mode & S_IWUSR) != 0;
}

int posix_status_of_handle(int handle, file_info& info) {
  struct stat status {};
  if (::fstat(handle, &status) != 0) return failure();
  describe(status, info);
  return 0;
}

int posix_status_of_name(const char* name, file_info& info) {
  struct stat status {};
  if (::stat(name, &status) != 0) return failure();
  describe(status, info);
  return 0;
}

long posix_read_file(int handle, unsigned char* buffer, std::size_t count) {
  (void)write_gathered();
  for (;;) {
    ssize_t got = ::read(handle, buffer, count);
    if (got >= 0) return got;
    if (errno != EINTR) return failure();
  }
}

// A write the system stops taking without an error gives a short count; an
// error part way through is reported as the error.
long posix_write_file(int handle, const unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t written = ::write(handle, bytes + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failure();
    if (written == 0) break;
    done += static_cast<std::size_t>(written);
  }
  return static_cast<long>(done);
}

int posix_cut_to_zero_length(int handle) {
  while (::ftruncate(handle, 0) != 0) {
    if (errno != EINTR) return failure();
  }
  return 0;
}

int posix_seek_to_start(int handle) {
  return ::lseek(handle, 0, SEEK_SET) < 0 ? failure() : 0;
}

// close is not retried: on Linux the handle is gone even when it reports EINTR.
int posix_close_file(int handle) {
  if (::close(handle) == 0 || errno == EINTR) return 0;
  return failure();
}

}  // namespace

platform& host() {
  static platform the_host{
      posix_write_standard_output,
      posix_gather_standard_output,
      posix_standard_input_is_terminal,
      posix_standard_output_is_terminal,
      posix_wait_for_key,
      posix_ignore_write_signals,
      posix_exit_process,
      posix_read_clock,
      posix_current_directory,
      posix_open_for_reading,
      posix_open_for_writing,
      posix_create_for_writing,
      posix_status_of_handle,
      posix_status_of_name,
      posix_read_file,
      posix_write_file,
      posix_cut_to_zero_length,
      posix_seek_to_start,
      posix_close_file,
  };
  return the_host;
}
