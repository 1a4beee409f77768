// The POSIX implementation of vosket's host services. Every system call of
// vosket is in this file.

#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"
#include "terminal_mode.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace vosket {
namespace {

using common::retry_interrupted;

int failure() {
  return -errno;
}

bool write_all(std::string_view bytes) {
  return common::write_all(STDOUT_FILENO, bytes.data(), bytes.size()) == 0;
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

// The terminal input while a key wait or the cursor query has it without
// echo; a signal that ends the run gives it back.
common::terminal_mode key_wait_mode;
common::terminal_mode query_mode;

// What a signal writes to give the terminal back, set once at start-up.
std::array<char, 64> give_back_bytes;
std::size_t give_back_length = 0;
std::atomic<bool> terminal_taken{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void give_back_and_end(int signal_number) {
  common::restore_terminal_mode(query_mode);
  common::restore_terminal_mode(key_wait_mode);
  if (terminal_taken.load())
    static_cast<void>(common::write_all(STDOUT_FILENO, give_back_bytes.data(), give_back_length));
  common::end_by_signal(signal_number);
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

// A key, the end of input or an error ends the wait; so does a caught signal.
void read_one_key() {
  unsigned char key = 0;
  while (!wait_interrupted && ::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

long milliseconds_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// What the terminal input delivers within the wait, up to reply_end.
std::string read_reply(int input, char reply_end) {
  constexpr long wait_milliseconds = 300;
  const long deadline = milliseconds_now() + wait_milliseconds;
  std::string received;
  for (long left = wait_milliseconds; left > 0; left = deadline - milliseconds_now()) {
    pollfd ready{input, POLLIN, 0};
    const int result = ::poll(&ready, 1, static_cast<int>(left));
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) break;
    char chunk[64];
    const ssize_t got = retry_interrupted([&] { return ::read(input, chunk, sizeof chunk); });
    if (got < 0 && errno == EAGAIN) continue;
    if (got <= 0) break;
    received.append(chunk, static_cast<std::size_t>(got));
    // Keys typed meanwhile are no reply; only the last bytes can hold it.
    if (received.size() > 256) received.erase(0, received.size() - 64);
    if (received.back() == reply_end) return received;
  }
  return {};
}

void describe(const struct stat& status, file_info& info) {
  info.regular = S_ISREG(status.st_mode);
  info.directory = S_ISDIR(status.st_mode);
  info.owner_may_write = (status.st_mode & S_IWUSR) != 0;
  info.device = status.st_dev;
  info.inode = status.st_ino;
}

int open_with(const char* name, int flags) {
  const int handle = retry_interrupted([&] { return ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666); });
  return handle >= 0 ? handle : failure();
}

int zero_or_failure(int result) {
  return result < 0 ? failure() : 0;
}

struct posix_host final : platform {
  bool write_standard_output(std::string_view bytes) override {
    const bool earlier = write_gathered();
    return write_all(bytes) && earlier;
  }

  void gather_standard_output(std::string_view bytes) override {
    if (bytes.size() > gathered.bytes.size() - gathered.size) static_cast<void>(write_gathered());
    if (bytes.size() > gathered.bytes.size()) {
      static_cast<void>(write_all(bytes));
      return;
    }
    bytes.copy(gathered.bytes.data() + gathered.size, bytes.size());
    gathered.size += bytes.size();
  }

  void write_gathered_output() override { static_cast<void>(write_gathered()); }

  bool standard_input_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }
  bool standard_output_is_terminal() override { return ::isatty(STDOUT_FILENO) == 1; }

  bool terminal_size(int& width, int& height) override {
    winsize size{};
    if (retry_interrupted([&] { return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size); }) < 0) return false;
    if (size.ws_col == 0 || size.ws_row == 0) return false;
    width = size.ws_col;
    height = size.ws_row;
    return true;
  }

  std::string ask_terminal(std::string_view query, char reply_end) override {
    int input = STDIN_FILENO;
    const bool own_input = ::isatty(STDIN_FILENO) == 0;
    if (own_input) {
      input = retry_interrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
      if (input < 0) return {};
    }
    std::string reply;
    if (common::quiet_terminal_input(query_mode, input, 0)) {
      if (write_all(query)) reply = read_reply(input, reply_end);
      common::restore_terminal_mode(query_mode);
    }
    // A descriptor opened only for reading the reply; its close cannot lose data.
    if (own_input) static_cast<void>(::close(input));
    return reply;
  }

  bool locale_is_utf8() override {
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  }

  void catch_terminal_signals(std::string_view give_back) override {
    give_back_length = give_back.copy(give_back_bytes.data(), give_back_bytes.size());
    common::catch_ending_signals(give_back_and_end);
  }

  void note_terminal_taken(bool taken) override { terminal_taken.store(taken); }

  void wait_for_key() override {
    struct sigaction catching {};
    catching.sa_handler = note_interruption;
    sigemptyset(&catching.sa_mask);
    struct sigaction previous[std::size(wait_signals)];
    wait_interrupted = 0;
    // sigaction cannot fail for these signals and a valid handler.
    for (std::size_t i = 0; i < std::size(wait_signals); ++i) ::sigaction(wait_signals[i], &catching, &previous[i]);

    // A terminal that refuses the mode is still waited on, with its echo.
    static_cast<void>(common::quiet_terminal_input(key_wait_mode, STDIN_FILENO, 1));
    pause_briefly();
    static_cast<void>(::tcflush(STDIN_FILENO, TCIFLUSH));  // a failure only leaves typed-ahead keys
    read_one_key();
    common::restore_terminal_mode(key_wait_mode);

    for (std::size_t i = 0; i < std::size(wait_signals); ++i) ::sigaction(wait_signals[i], &previous[i], nullptr);
  }

  void ignore_write_signals() override { common::ignore_write_signals(); }

  [[noreturn]] void exit_process(int status) override {
    static_cast<void>(write_gathered());
    std::exit(status);
  }

  // Neither call fails for the real-time clock in a year that fits a time_t;
  // should one fail all the same, the reading is the start of 1970 rather
  // than an error that the stamps have no way to report.
  clock_reading read_clock() override {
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

  int current_directory(std::string& path) override {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return -error.value();
    path = current.string();
    return 0;
  }

  int open_for_reading(const char* name) override { return open_with(name, O_RDONLY); }
  int open_for_writing(const char* name) override { return open_with(name, O_WRONLY); }
  int create_for_writing(const char* name) override { return open_with(name, O_WRONLY | O_CREAT); }

  int status_of_handle(int handle, file_info& info) override {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return failure();
    describe(status, info);
    return 0;
  }

  int status_of_name(const char* name, file_info& info) override {
    struct stat status {};
    if (::stat(name, &status) != 0) return failure();
    describe(status, info);
    return 0;
  }

  long read_file(int handle, unsigned char* buffer, std::size_t count) override {
    const ssize_t got = retry_interrupted([&] { return ::read(handle, buffer, count); });
    return got >= 0 ? got : failure();
  }

  // A write the system stops taking without an error gives a short count; an
  // error part way through is reported as the error.
  long write_file(int handle, const unsigned char* bytes, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = retry_interrupted([&] { return ::write(handle, bytes + done, count - done); });
      if (written < 0) return failure();
      if (written == 0) break;
      done += static_cast<std::size_t>(written);
    }
    return static_cast<long>(done);
  }

  int cut_to_zero_length(int handle) override {
    return zero_or_failure(retry_interrupted([&] { return ::ftruncate(handle, 0); }));
  }

  int seek_to_start(int handle) override { return ::lseek(handle, 0, SEEK_SET) < 0 ? failure() : 0; }

  // close is not retried: on Linux the handle is gone even when it reports EINTR.
  int close_file(int handle) override {
    if (::close(handle) == 0 || errno == EINTR) return 0;
    return failure();
  }
};

platform* current_host = nullptr;

}  // namespace

platform& posix_platform() {
  static posix_host the_host;
  return the_host;
}

platform& host() {
  return current_host != nullptr ? *current_host : posix_platform();
}

platform& use_host(platform& stand_in) {
  platform& replaced = host();
  current_host = &stand_in;
  return replaced;
}

}  // namespace vosket
