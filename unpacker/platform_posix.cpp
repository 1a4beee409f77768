// SPDX-License-Identifier: MIT
// kivunpack's host on POSIX systems. Every call that an interrupting signal
// can cut short is repeated; every other result is passed up as it is.
#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

namespace kivunpack {
namespace {

using common::retry_interrupted;

constexpr std::size_t writer_stack_size = std::size_t{512} << 10;

// The files that an ending signal must take away, one per thread that
// makes files: a directory's handle, or -1, and a name. The handler reads
// them as the run left them, so the name is written before the handle that
// makes it count. A slot is a thread's own from its first file to its end.
struct unfinished_file {
  std::atomic<int> dir{-1};
  char name[512];
};
constexpr std::size_t slot_count = 32;
unfinished_file unfinished[slot_count];
std::atomic<bool> slot_taken[slot_count];
bool output_closed = false;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Gives the thread's slot back when the thread ends.
struct slot_holder {
  int index = -1;
  ~slot_holder() {
    if (index >= 0) slot_taken[index].store(false);
  }
};
thread_local slot_holder own_slot;

unfinished_file* slot_of_thread() {
  for (std::size_t i = 0; own_slot.index < 0 && i < slot_count; ++i) {
    if (!slot_taken[i].exchange(true)) own_slot.index = static_cast<int>(i);
  }
  return own_slot.index >= 0 ? &unfinished[own_slot.index] : nullptr;
}

void note_unfinished(unfinished_file& slot, int dir, const std::string& name) {
  slot.dir.store(-1);
  const std::size_t length = std::min(name.size(), sizeof slot.name - 1);
  std::memcpy(slot.name, name.data(), length);
  slot.name[length] = '\0';
  slot.dir.store(dir);
}

void remove_unfinished() {
  for (unfinished_file& slot : unfinished) {
    const int dir = slot.dir.exchange(-1);
    if (dir >= 0) static_cast<void>(unlinkat(dir, slot.name, 0));
  }
}

// While a file is being created, a signal cannot know whether the file is
// there yet: on the creating thread it is held until the creation has been
// noted, and on any other the handler waits for every creation under way.
// Once a signal ends the run, no thread starts another.
std::atomic<int> creations{0};
std::atomic<int> ending_signal{0};
thread_local volatile std::sig_atomic_t this_thread_creating = 0;
thread_local volatile std::sig_atomic_t held_signal = 0;

[[noreturn]] void end_run() {
  const timespec moment = {0, 100'000};
  while (creations.load() != 0) static_cast<void>(nanosleep(&moment, nullptr));
  remove_unfinished();
  common::take_default_action(ending_signal.load());
  // Held by this thread, the signal may still wait for another to take it.
  for (;;) static_cast<void>(pause());
}

extern "C" void end_by_signal(int signal_number) {
  if (this_thread_creating != 0) {
    // The first signal is the one the run ends by.
    if (held_signal == 0) held_signal = signal_number;
    return;
  }
  int none = 0;
  // The first signal is the one the run ends by; its handler does the rest.
  if (!ending_signal.compare_exchange_strong(none, signal_number)) return;
  end_run();
}

// Called where an allocation fails, in place of throwing: with the address
// space nearly full, even the exception might find no room.
void end_out_of_memory() {
  remove_unfinished();
  static constexpr std::string_view message = "kivunpack: out of memory\n";
  static_cast<void>(common::write_all(STDERR_FILENO, message.data(), message.size()));
  _exit(1);
}

// A new file, noted as unfinished before an ending signal can act on it.
opened create_noted(int dir, const std::string& name) {
  unfinished_file* slot = slot_of_thread();
  if (slot == nullptr) return {-1, EAGAIN};
  // O_EXCL with O_CREAT never follows a link, not even a dangling one.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  this_thread_creating = 1;
  creations.fetch_add(1);
  if (ending_signal.load() != 0) {
    // The run is ending: what this thread would make could not be taken away.
    creations.fetch_sub(1);
    for (;;) static_cast<void>(pause());
  }
  const int handle = retry_interrupted([&] { return openat(dir, name.c_str(), flags, 0666); });
  const int error = errno;
  if (handle >= 0) note_unfinished(*slot, dir, name);
  creations.fetch_sub(1);
  this_thread_creating = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (held_signal != 0) end_by_signal(held_signal);
  return handle >= 0 ? opened{handle, 0} : opened{-1, error};
}

// Twelve letters and digits from the system's random source: a name that
// no other run and no leftover of one holds.
std::string random_aside_name() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12] = {};
  // Without a source (never on a kernel that has getrandom), the name is
  // still tried with O_EXCL, and a taken one is passed by.
  static_cast<void>(common::fill_random(random, sizeof random));
  std::string name = ".kivunpack-";
  for (const unsigned char byte : random) name += letters[byte % (sizeof letters - 1)];
  return name;
}

opened opened_from(int handle) {
  return handle >= 0 ? opened{handle, 0} : opened{-1, errno};
}

int result_of(int returned) {
  return returned == 0 ? 0 : errno;
}

file_facts facts_of(const struct stat& st) {
  return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, (st.st_mode & S_IWUSR) != 0};
}

struct posix_host final : platform {
  opened open_archive(const std::string& path) override {
    if (path == "-") return {STDIN_FILENO, 0};
    const int handle = retry_interrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    // Only a hint for the page cache: a pipe or a device may refuse it.
    if (handle >= 0) static_cast<void>(posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL));
    return opened_from(handle);
  }

  long read_archive(int archive, unsigned char* to, std::size_t count) override {
    return retry_interrupted([&] { return read(archive, to, count); });
  }

  void close_archive(int archive) override {
    if (archive != STDIN_FILENO) close(archive);
  }

  std::optional<std::uint64_t> archive_length(int archive) override {
    struct stat st;
    if (fstat(archive, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const off_t at = lseek(archive, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size - at);
  }

  int skip_archive(int archive, std::uint64_t count) override {
    // A pipe refuses by itself; a device has no length, and is not skipped in.
    if (archive == STDIN_FILENO) return ESPIPE;
    return lseek(archive, static_cast<off_t>(count), SEEK_CUR) < 0 ? errno : 0;
  }

  opened open_target(const std::string& path) override {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return {-1, errno};
    return opened_from(retry_interrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  }

  int make_directory(int parent, const std::string& name) override {
    return result_of(mkdirat(parent, name.c_str(), 0777));
  }

  opened open_directory(int parent, const std::string& name) override {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    return opened_from(retry_interrupted([&] { return openat(parent, name.c_str(), flags); }));
  }

  void close_directory(int dir) override { close(dir); }

  entry_kind find_entry(int dir, const std::string& name) override {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return entry_kind::missing;
    return S_ISDIR(st.st_mode) ? entry_kind::directory : S_ISLNK(st.st_mode) ? entry_kind::link : entry_kind::other;
  }

  opened create_file(int dir, const std::string& name) override { return create_noted(dir, name); }

  opened create_aside_file(int dir, std::string& name) override {
    opened made;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = random_aside_name();
      made = create_noted(dir, name);
      if (made.error != EEXIST) break;
    }
    return made;
  }

  void keep_file() override {
    if (own_slot.index >= 0) unfinished[own_slot.index].dir.store(-1);
  }

  int write_file(int file, const unsigned char* from, std::size_t count) override {
    return common::write_all(file, from, count);
  }

  int set_file_time(int file, std::time_t modified) override {
    // The archive holds no access time; the file keeps the one it has.
    const timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    return result_of(futimens(file, times));
  }

  int set_file_mode(int file, unsigned mode) override {
    return result_of(retry_interrupted([&] { return fchmod(file, static_cast<mode_t>(mode)); }));
  }

  int set_dos_attributes(int, std::uint8_t) override { return 0; }

  int close_file(int file) override {
    // On Linux the handle is gone even when close is interrupted.
    return close(file) == 0 || errno == EINTR ? 0 : errno;
  }

  int remove_file(int dir, const std::string& name) override { return result_of(unlinkat(dir, name.c_str(), 0)); }

  int remove_directory(int parent, const std::string& name) override {
    return result_of(unlinkat(parent, name.c_str(), AT_REMOVEDIR));
  }

  int rename_file(int dir, const std::string& from, const std::string& to) override {
    return result_of(renameat(dir, from.c_str(), dir, to.c_str()));
  }

  opened open_tree(const std::string& path) override {
    return opened_from(retry_interrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  }

  opened open_file(int dir, const std::string& name) override {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return opened_from(retry_interrupted([&] { return openat(dir, name.c_str(), flags); }));
  }

  int describe_file(int file, file_facts& facts) override {
    struct stat st;
    if (fstat(file, &st) != 0) return errno;
    facts = facts_of(st);
    return 0;
  }

  int describe_entry(int dir, const std::string& name, file_facts& facts) override {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    facts = facts_of(st);
    return 0;
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    return retry_interrupted([&] { return read(file, to, count); });
  }

  std::string_view name_refusal(std::string_view) override { return {}; }

  const char* environment_value(const char* name) override { return std::getenv(name); }

  unsigned creation_mask() override { return common::current_umask(); }

  unsigned core_count() override {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) return static_cast<unsigned>(CPU_COUNT(&usable));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
  }

  void enter_writer_thread() override {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal_number);
    static_cast<void>(pthread_sigmask(SIG_BLOCK, &ending, nullptr));
  }

  bool output_is_terminal() override { return isatty(STDOUT_FILENO) == 1; }

  int write_output(std::string_view text) override {
    if (output_closed) return EBADF;
    return common::write_all(STDOUT_FILENO, text.data(), text.size());
  }

  void write_error(std::string_view text) override {
    static_cast<void>(common::write_all(STDERR_FILENO, text.data(), text.size()));
  }

  std::string error_text(int error) override { return std::strerror(error); }
};

}  // namespace

platform& host_platform() {
  static posix_host host;
  return host;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

void prepare_process() {
  // A locale that cannot be set leaves "C", where only ASCII prints.
  static_cast<void>(std::setlocale(LC_CTYPE, ""));
  output_closed = common::reopen_closed_standard_streams();
  common::ignore_write_signals();
  common::catch_ending_signals(end_by_signal);
  std::set_new_handler(end_out_of_memory);
  // Threads that write files need little stack; a small one keeps them
  // within a tight limit of address space. Without it they get the default.
  pthread_attr_t small_stack;
  if (pthread_attr_init(&small_stack) == 0) {
    if (pthread_attr_setstacksize(&small_stack, writer_stack_size) == 0)
      static_cast<void>(pthread_setattr_default_np(&small_stack));
    static_cast<void>(pthread_attr_destroy(&small_stack));
  }
}

}  // namespace kivunpack
