// SPDX-License-Identifier: MIT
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
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

namespace vosket {

const int quota_exceeded = EDQUOT;
const int no_medium = ENOMEDIUM;
const int wrong_medium = EMEDIUMTYPE;

namespace {

using common::retry_interrupted;

int failure() {
  return -errno;
}

bool write_all(std::string_view bytes) {
  return common::write_all(STDOUT_FILENO, bytes.data(), bytes.size()) == 0;
}

// Output of a long run, on a terminal or not, would otherwise cost a system
// call per name. Bytes are handed on whole operations at a time, and a
// signal that takes the terminal away writes out those not yet written:
// `size` grows only once an operation's bytes are in, and the handler marks
// how far it wrote in `written`, so the two never touch the same bytes.
struct gathered_output {
  // What a run shows between two reads of a file fits, mostly.
  std::array<char, 1 << 20> bytes;
  std::atomic<std::size_t> size{0};
  std::atomic<std::size_t> written{0};
  // Where the bytes handed on last begin, while they may still be replaced.
  std::optional<std::size_t> last_start;
};
gathered_output gathered;
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// The signals whose handlers write to the terminal themselves; they wait
// while the run writes, so that no handler cuts into a sequence.
constexpr int terminal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
bool terminal_signals_caught = false;

struct held_terminal_signals {
  sigset_t previous;
  held_terminal_signals() {
    if (!terminal_signals_caught) return;
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : terminal_signals) sigaddset(&held, signal_number);
    // Fails only for an invalid way of changing the mask.
    static_cast<void>(::sigprocmask(SIG_BLOCK, &held, &previous));
  }
  ~held_terminal_signals() {
    if (terminal_signals_caught) static_cast<void>(::sigprocmask(SIG_SETMASK, &previous, nullptr));
  }
  held_terminal_signals(const held_terminal_signals&) = delete;
  held_terminal_signals& operator=(const held_terminal_signals&) = delete;
};

bool write_gathered() {
  held_terminal_signals holding;
  const std::size_t from = gathered.written.load(std::memory_order_relaxed);
  const std::size_t to = gathered.size.load(std::memory_order_relaxed);
  gathered.size.store(0, std::memory_order_relaxed);
  gathered.written.store(0, std::memory_order_relaxed);
  gathered.last_start.reset();
  return write_all({gathered.bytes.data() + from, to - from});
}

// For a handler: what waits, up to the last whole operation.
void write_gathered_in_handler() {
  const std::size_t from = gathered.written.load();
  const std::size_t to = gathered.size.load();
  if (from >= to) return;  // a replacement may have taken back what was written
  static_cast<void>(common::write_all(STDOUT_FILENO, gathered.bytes.data() + from, to - from));
  gathered.written.store(to);
}

// Takes the bytes handed on last back out. A handler that runs meanwhile
// sees them gone first; if one had written them, their replacement is
// written again in full, which shows the same.
void drop_last_gathered() {
  const std::size_t start = *gathered.last_start;
  gathered.size.store(start);
  if (gathered.written.load() > start) gathered.written.store(start);
}

// The terminal input while a key wait or the cursor query has it without
// echo; a signal that ends the run gives it back.
common::terminal_mode key_wait_mode;
common::terminal_mode query_mode;
constexpr cc_t key_wait_bytes = 1;
constexpr cc_t query_bytes = 0;

// What a signal writes to give the terminal back and to take it again, set
// once at start-up.
struct signal_bytes {
  std::array<char, 64> bytes;
  std::size_t length = 0;
  void set(std::string_view given) { length = given.copy(bytes.data(), bytes.size()); }
  void write() const { static_cast<void>(common::write_all(STDOUT_FILENO, bytes.data(), length)); }
};
signal_bytes give_back_bytes;
signal_bytes take_again_bytes;
signal_bytes key_prompt_bytes;  // a line end and the key wait's prompt
std::atomic<bool> terminal_taken{false};
std::atomic<bool> went_on{false};  // after a stop with the terminal taken
static_assert(std::atomic<bool>::is_always_lock_free);

void give_back_terminal() {
  common::restore_terminal_mode(query_mode);
  common::restore_terminal_mode(key_wait_mode);
  write_gathered_in_handler();
  if (terminal_taken.load()) give_back_bytes.write();
}

void give_back_and_end(int signal_number) {
  give_back_terminal();
  common::take_default_action(signal_number);
}

void give_back_and_stop(int);

void catch_stop_signal() {
  struct sigaction action {};
  action.sa_handler = give_back_and_stop;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : terminal_signals) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  // Only an invalid signal number makes this fail, and SIGTSTP is valid.
  static_cast<void>(::sigaction(SIGTSTP, &action, nullptr));
}

// Ctrl-Z: the terminal given back as at the end, then the stop the user
// asked for; on going on, the input mode and the console's modes again.
// The next operation puts the cursor where the console has it.
void give_back_and_stop(int) {
  const int saved_errno = errno;
  const bool query_quiet = query_mode.changed.load();
  const bool key_wait_quiet = key_wait_mode.changed.load();
  give_back_terminal();
  common::take_default_action(SIGTSTP);
  // Going on: the handler's mask comes back with its return.
  catch_stop_signal();
  if (query_quiet) static_cast<void>(common::quiet_terminal_input(query_mode, query_mode.handle, query_bytes));
  if (key_wait_quiet) static_cast<void>(common::quiet_terminal_input(key_wait_mode, STDIN_FILENO, key_wait_bytes));
  if (terminal_taken.load()) {
    take_again_bytes.write();
    went_on.store(true);
  }
  if (key_wait_quiet) key_prompt_bytes.write();
  errno = saved_errno;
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

bool is_set(const char* value) {
  return value != nullptr && *value != '\0';
}

// A terminal that TERM does not name, or names "dumb", cannot be told where
// to put its cursor: the console then writes to it as to a file.
bool terminal_takes_sequences() {
  const char* term = std::getenv("TERM");
  return is_set(term) && std::strcmp(term, "dumb") != 0;
}

// As many links as the system follows in one name before it gives ELOOP.
constexpr int max_links = 40;

// The name that the symbolic link `link` leads to, relative to the link's
// own directory unless absolute; 0, or the negated error code.
int link_target(const std::string& link, std::string& target) {
  char bytes[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), bytes, sizeof bytes);
  if (length < 0) return failure();
  if (static_cast<std::size_t>(length) == sizeof bytes) return -ENAMETOOLONG;
  const std::string_view read(bytes, static_cast<std::size_t>(length));
  const std::size_t slash = link.rfind('/');
  if (read.starts_with('/') || slash == std::string::npos) {
    target = read;
  } else {
    target = link.substr(0, slash + 1).append(read);
  }
  return 0;
}

int zero_or_failure(int result) {
  return result < 0 ? failure() : 0;
}

struct posix_host final : platform {
  bool write_standard_output(std::string_view bytes) override {
    held_terminal_signals holding;
    const bool earlier = write_gathered();
    return write_all(bytes) && earlier;
  }

  void gather_standard_output(std::string_view bytes, gathering how) override {
    if (how == gathering::replace_last && gathered.last_start) drop_last_gathered();
    std::size_t size = gathered.size.load(std::memory_order_relaxed);
    if (bytes.size() > gathered.bytes.size() - size) {
      static_cast<void>(write_gathered());
      size = 0;
    }
    if (bytes.size() > gathered.bytes.size()) {
      held_terminal_signals holding;
      static_cast<void>(write_all(bytes));
      return;
    }
    bytes.copy(gathered.bytes.data() + size, bytes.size());
    gathered.last_start = size;
    gathered.size.store(size + bytes.size(), std::memory_order_release);
  }

  // The room lies past `size`, where a handler never looks.
  char* gathering_room(std::size_t count) override {
    if (count > gathered.bytes.size()) return nullptr;
    if (count > gathered.bytes.size() - gathered.size.load(std::memory_order_relaxed))
      static_cast<void>(write_gathered());
    return gathered.bytes.data() + gathered.size.load(std::memory_order_relaxed);
  }

  void gather_from_room(std::size_t used) override {
    const std::size_t size = gathered.size.load(std::memory_order_relaxed);
    gathered.last_start = size;
    gathered.size.store(size + used, std::memory_order_release);
  }

  void write_gathered_output() override { static_cast<void>(write_gathered()); }

  bool standard_input_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }
  bool standard_output_is_terminal() override { return ::isatty(STDOUT_FILENO) == 1 && terminal_takes_sequences(); }
  bool colours_wanted() override { return !is_set(std::getenv("NO_COLOR")); }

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
    if (common::quiet_terminal_input(query_mode, input, query_bytes)) {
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

  void catch_terminal_signals(std::string_view give_back, std::string_view take_again) override {
    give_back_bytes.set(give_back);
    take_again_bytes.set(take_again);
    terminal_signals_caught = true;
    common::catch_ending_signals(give_back_and_end);
    // A stop that the user's shell ignores (it has no job control) stays ignored.
    struct sigaction previous {};
    if (::sigaction(SIGTSTP, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) catch_stop_signal();
  }

  void note_terminal_taken(bool taken) override { terminal_taken.store(taken); }

  // Looked at once for every console operation: a plain load while false.
  bool went_on_after_stop() override { return went_on.load(std::memory_order_relaxed) && went_on.exchange(false); }

  void take_back_last_gathered() override {
    if (!gathered.last_start) return;
    drop_last_gathered();
    gathered.last_start.reset();
  }

  void keep_key_prompt(std::string_view prompt) override {
    std::string bytes = "\r\n";
    bytes += prompt;
    key_prompt_bytes.set(bytes);
  }

  void wait_for_key() override {
    struct sigaction catching {};
    catching.sa_handler = note_interruption;
    sigemptyset(&catching.sa_mask);
    struct sigaction previous[std::size(wait_signals)];
    wait_interrupted = 0;
    // sigaction cannot fail for these signals and a valid handler.
    for (std::size_t i = 0; i < std::size(wait_signals); ++i) ::sigaction(wait_signals[i], &catching, &previous[i]);

    // A terminal that refuses the mode is still waited on, with its echo.
    static_cast<void>(common::quiet_terminal_input(key_wait_mode, STDIN_FILENO, key_wait_bytes));
    pause_briefly();
    static_cast<void>(::tcflush(STDIN_FILENO, TCIFLUSH));  // a failure only leaves typed-ahead keys
    read_one_key();
    common::restore_terminal_mode(key_wait_mode);

    for (std::size_t i = 0; i < std::size(wait_signals); ++i) ::sigaction(wait_signals[i], &previous[i], nullptr);
  }

  void reopen_closed_standard_streams() override { common::reopen_closed_standard_streams(); }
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

  const char* environment_value(const char* name) override { return std::getenv(name); }

  void write_standard_error(std::string_view bytes) override {
    static_cast<void>(common::write_all(STDERR_FILENO, bytes.data(), bytes.size()));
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

  int status_of_standard_output(file_info& info) override { return status_of_handle(STDOUT_FILENO, info); }
  int status_of_standard_error(file_info& info) override { return status_of_handle(STDERR_FILENO, info); }

  int status_of_name(const char* name, file_info& info) override {
    struct stat status {};
    if (::stat(name, &status) != 0) return failure();
    describe(status, info);
    return 0;
  }

  int reached_name(const char* name, std::string& reached) override {
    std::string path = name;
    for (int links = 0;; ++links) {
      struct stat status {};
      if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
      if (links == max_links) return -ELOOP;
      const int got = link_target(path, path);
      if (got < 0) return got;
    }
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* const resolved = ::realpath(directory.c_str(), nullptr);
    if (resolved == nullptr) return failure();
    reached = resolved;
    std::free(resolved);
    if (reached.back() != '/') reached += '/';
    reached += slash == std::string::npos ? path : path.substr(slash + 1);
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

// Constant-initialized, so that host() is one load and no guard.
posix_host the_posix_host;
platform* current_host = &the_posix_host;

}  // namespace

platform& host_platform() {
  return the_posix_host;
}

platform& host() {
  return *current_host;
}

platform& use_host(platform& stand_in) {
  platform& replaced = host();
  current_host = &stand_in;
  return replaced;
}

}  // namespace vosket
