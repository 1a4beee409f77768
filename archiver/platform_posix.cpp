// SPDX-License-Identifier: MIT
// kivpack's host on POSIX systems (Linux: listings are read with getdents64,
// the archive is made unnamed with O_TMPFILE where the file system can).
// Every call that an interrupting signal can cut short is repeated; every
// other result is passed up as it is.
#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace kivpack {

// A listing read in small pieces: each level of a deep tree keeps one of
// these while the levels below it are walked, so it is kept small.
struct directory {
  int handle = -1;
  file_id id;
  std::size_t filled = 0;
  std::size_t at = 0;
  alignas(dirent64) std::array<char, 4096> buffer;
};

namespace {

using common::retry_interrupted;

constexpr const char* output_name = "output.kiv";

// The archive while it is being made. Its temporary name, once it has one,
// is what a signal handler removes; it is set and cleared only while the
// ending signals are held back, so the handler never sees half of it.
struct unfinished_archive {
  bool unnamed = false;  // made with O_TMPFILE: no name until it is finished
  volatile sig_atomic_t named = 0;
  char name[64] = {};
};
unfinished_archive unfinished;

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime.
struct ending_signals_held {
  ending_signals_held() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal_number);
    static_cast<void>(sigprocmask(SIG_BLOCK, &ending, &before));  // fails only for a bad argument
  }
  ~ending_signals_held() { static_cast<void>(sigprocmask(SIG_SETMASK, &before, nullptr)); }
  sigset_t before;
};

void remove_unfinished_archive(int signal_number) {
  // Nothing more can be done here if the name cannot be removed.
  if (unfinished.named != 0) static_cast<void>(unlink(unfinished.name));
  common::take_default_action(signal_number);
}

void forget_aside_name() {
  const ending_signals_held held;
  if (unfinished.named != 0) static_cast<void>(unlink(unfinished.name));  // gone already, or nothing to do
  unfinished.named = 0;
}

// Gives the unfinished archive a name nobody else uses, by `make_name`
// (a call that creates the name or fails with EEXIST when it is taken).
// 0, or the reason.
template <typename Make>
int name_aside(Make make_name) {
  const ending_signals_held held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(unfinished.name, sizeof unfinished.name, ".output.kiv-%ld-%d", static_cast<long>(getpid()), attempt);
    if (make_name(unfinished.name) == 0) {
      unfinished.named = 1;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void describe(const struct stat& st, directory_entry& entry) {
  entry.kind = S_ISDIR(st.st_mode)   ? entry_kind::directory
               : S_ISREG(st.st_mode) ? entry_kind::regular_file
                                     : entry_kind::other;
  entry.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  entry.modified = st.st_mtim.tv_sec;
  entry.owner_may_write = (st.st_mode & S_IWUSR) != 0;
  entry.id = id_of(st);
}

void describe_listed(directory& dir, const dirent64& found, directory_entry& entry) {
  entry = directory_entry{};
  entry.name = found.d_name;
  if (entry.name == "." || entry.name == "..") {
    entry.kind = entry_kind::directory;
    return;
  }
  // The listing knows a plain file, not a link, when it sees one; the
  // rest comes from the file once it is open.
  if (found.d_type == DT_REG) {
    entry.kind = entry_kind::regular_file;
    return;
  }
  struct stat st;
  if (retry_interrupted([&] { return fstatat(dir.handle, entry.name.c_str(), &st, 0); }) == 0)
    describe(st, entry);  // else unknown: a dangling link, or a name that went away
}

// A directory that is gone or out of reach is not entered; any other
// refusal means its listing cannot be read.
directory_failure failure_of_open(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return directory_failure::cannot_enter;
    default:
      return directory_failure::cannot_read;
  }
}

output_kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return output_kind::regular_file;
  if (S_ISDIR(mode)) return output_kind::directory;
  if (S_ISLNK(mode)) return output_kind::symbolic_link;
  if (S_ISFIFO(mode)) return output_kind::fifo;
  if (S_ISSOCK(mode)) return output_kind::socket;
  return output_kind::device;
}

// Where the file system cannot make unnamed files, the archive gets a name
// of its own from the start; the walk knows it by its identity.
int create_named_aside() {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int handle = -1;
  const int error = name_aside([&](const char* name) {
    handle = retry_interrupted([&] { return open(name, flags, 0666); });
    return handle < 0 ? -1 : 0;
  });
  return error == 0 ? handle : -1;
}

int link_unnamed(int archive) {
  char through_proc[64];
  std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", archive);
  return name_aside([&](const char* name) {
    if (linkat(AT_FDCWD, through_proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, a process that may look up any file can link the handle itself.
    return errno == ENOENT ? linkat(archive, "", AT_FDCWD, name, AT_EMPTY_PATH) : -1;
  });
}

// Read-ahead threads are few, as the fetches do not wait for the disk;
// handles are spared for them only where the limit leaves the walk plenty.
constexpr int most_read_ahead_threads = 8;
constexpr rlim_t fewest_handles_for_read_ahead = 1024;

// Signals held back in the calling thread for its lifetime, so that a
// thread started meanwhile holds them back for good.
struct all_signals_held {
  all_signals_held() {
    sigset_t all;
    sigfillset(&all);
    static_cast<void>(pthread_sigmask(SIG_BLOCK, &all, &before));  // fails only for a bad argument
  }
  ~all_signals_held() { static_cast<void>(pthread_sigmask(SIG_SETMASK, &before, nullptr)); }
  sigset_t before;
};

int close_handle(int handle) {
  // On Linux the handle is gone even when close is interrupted.
  return close(handle) == 0 || errno == EINTR ? 0 : errno;
}

struct posix_host final : platform {
  opened_directory open_directory(directory* parent, const std::string& name) override {
    const int base = parent != nullptr ? parent->handle : AT_FDCWD;
    const int handle =
        retry_interrupted([&] { return openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle < 0) return {nullptr, failure_of_open(errno)};
    struct stat st;
    if (fstat(handle, &st) != 0) {
      static_cast<void>(close_handle(handle));  // read only: nothing is lost
      return {nullptr, directory_failure::cannot_read};
    }
    auto* dir = new directory;
    dir->handle = handle;
    dir->id = id_of(st);
    return {dir, directory_failure::none};
  }

  listing_step read_entry(directory& dir, directory_entry& entry) override {
    if (dir.at >= dir.filled) {
      const ssize_t got =
          retry_interrupted([&] { return getdents64(dir.handle, dir.buffer.data(), dir.buffer.size()); });
      if (got <= 0) return got == 0 ? listing_step::end : listing_step::failed;
      dir.filled = static_cast<std::size_t>(got);
      dir.at = 0;
    }
    const auto* found = reinterpret_cast<const dirent64*>(dir.buffer.data() + dir.at);
    dir.at += found->d_reclen;
    describe_listed(dir, *found, entry);
    return listing_step::entry;
  }

  file_id directory_id(directory& dir) override { return dir.id; }

  void close_directory(directory* dir) override {
    static_cast<void>(close_handle(dir->handle));  // read only: nothing is lost
    delete dir;
  }

  int open_file(directory& dir, directory_entry& entry) override {
    // Non-blocking, so that a FIFO put in place of the listed file
    // cannot hold the run; it is turned away by the check below.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int file = retry_interrupted([&] { return openat(dir.handle, entry.name.c_str(), flags); });
    if (file < 0) return -1;
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
      static_cast<void>(close_handle(file));
      return -1;
    }
    describe(st, entry);
    return file;
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    return retry_interrupted([&] { return read(file, to, count); });
  }

  void close_file(int file) override { static_cast<void>(close_handle(file)); }  // read only: nothing is lost

  int read_ahead_threads() override {
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < fewest_handles_for_read_ahead) return 0;
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 2, most_read_ahead_threads);
  }

  bool start_thread(std::vector<std::thread>& threads, std::function<void()> work) override {
    const all_signals_held held;
    try {
      threads.emplace_back(std::move(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) override {
    unsigned char byte;
    iovec one{&byte, 1};
    if (preadv2(file, &one, 1, static_cast<off_t>(offset), RWF_NOWAIT) == 1) return fetch_result::in_memory;
    const int advice = posix_fadvise(file, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    return advice == 0 ? fetch_result::asked : fetch_result::failed;
  }

  bool local_time(std::time_t moment, std::tm& local) override { return localtime_r(&moment, &local) != nullptr; }

  existing_output look_at_output() override {
    struct stat st;
    if (lstat(output_name, &st) != 0) return errno == ENOENT ? existing_output{} : existing_output{{}, true, errno};
    return {kind_of(st.st_mode), (st.st_mode & S_IWUSR) != 0, 0};
  }

  created_file create_archive() override {
    int handle = retry_interrupted([] { return open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    unfinished.unnamed = handle >= 0;
    if (handle < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) handle = create_named_aside();
    struct stat st;
    if (handle < 0 || fstat(handle, &st) != 0) {
      const int error = errno;
      if (handle >= 0) discard_archive(handle);
      return {-1, error, {}, {}};
    }
    return {handle, 0, id_of(st), unfinished.named != 0 ? unfinished.name : ""};
  }

  int write_archive(int archive, const unsigned char* from, std::size_t count) override {
    return common::write_all(archive, from, count);
  }

  int finish_archive(int archive) override {
    int error = unfinished.unnamed ? link_unnamed(archive) : 0;
    const int closed = close_handle(archive);
    if (error == 0) error = closed;
    if (error == 0) {
      const ending_signals_held held;
      if (rename(unfinished.name, output_name) == 0) {
        unfinished.named = 0;
        return 0;
      }
      error = errno;
    }
    forget_aside_name();
    return error;
  }

  void discard_archive(int archive) override {
    static_cast<void>(close_handle(archive));  // it is thrown away
    forget_aside_name();
  }

  std::optional<file_id> program_id() override {
    struct stat st;
    if (stat("/proc/self/exe", &st) != 0) return std::nullopt;
    return id_of(st);
  }

  bool console_is_terminal() override { return isatty(STDOUT_FILENO) == 1; }

  void write_console(std::string_view text) override {
    static_cast<void>(common::write_all(STDOUT_FILENO, text.data(), text.size()));
  }

  std::string error_text(int error) override { return std::strerror(error); }
};

}  // namespace

platform& posix_platform() {
  static posix_host host;
  return host;
}

const char* environment_value(const char* name) {
  return getenv(name);
}

void prepare_process() {
  common::reopen_closed_standard_streams();
  // Each level of a deep tree holds one directory open.
  rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    static_cast<void>(setrlimit(RLIMIT_NOFILE, &files));  // on failure the walk works within the old limit
  }
  common::ignore_write_signals();
  common::catch_ending_signals(remove_unfinished_archive);
}

}  // namespace kivpack
