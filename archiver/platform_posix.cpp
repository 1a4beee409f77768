// kivpack's host on POSIX systems. Every call that an interrupting signal
// can cut short is repeated; every other result is passed up as it is.
#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace kivpack {

struct directory {
  DIR* stream = nullptr;
  int handle = -1;
  file_id id;
};

namespace {

using common::retry_interrupted;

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

void describe_listed(directory& dir, const dirent& found, directory_entry& entry) {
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

// Read-ahead threads are few, as the fetches do not wait for the disk;
// handles are spared for them only where the limit leaves the walk plenty.
constexpr int most_read_ahead_threads = 8;
constexpr rlim_t fewest_handles_for_read_ahead = 1024;

struct posix_host final : platform {
  directory* open_directory(directory* parent, const std::string& name) override {
    const int base = parent != nullptr ? parent->handle : AT_FDCWD;
    const int handle =
        retry_interrupted([&] { return openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle < 0) return nullptr;
    struct stat st;
    DIR* stream = fstat(handle, &st) == 0 ? fdopendir(handle) : nullptr;
    if (stream == nullptr) {
      close(handle);
      return nullptr;
    }
    return new directory{stream, handle, id_of(st)};
  }

  bool read_entry(directory& dir, directory_entry& entry) override {
    const dirent* found = readdir(dir.stream);
    if (found == nullptr) return false;
    describe_listed(dir, *found, entry);
    return true;
  }

  file_id directory_id(directory& dir) override { return dir.id; }

  void close_directory(directory* dir) override {
    closedir(dir->stream);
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
      close(file);
      return -1;
    }
    describe(st, entry);
    return file;
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    return retry_interrupted([&] { return read(file, to, count); });
  }

  void close_file(int file) override { close(file); }

  int read_ahead_threads() override {
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < fewest_handles_for_read_ahead) return 0;
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 2, most_read_ahead_threads);
  }

  fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) override {
    unsigned char byte;
    iovec one{&byte, 1};
    if (preadv2(file, &one, 1, static_cast<off_t>(offset), RWF_NOWAIT) == 1) return fetch_result::in_memory;
    const int advice = posix_fadvise(file, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
    return advice == 0 ? fetch_result::asked : fetch_result::failed;
  }

  bool local_time(std::time_t moment, std::tm& local) override { return localtime_r(&moment, &local) != nullptr; }

  created_file create_archive() override {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    const int handle = retry_interrupted([&] { return open("output.kiv", flags, 0666); });
    struct stat st;
    if (handle < 0 || fstat(handle, &st) != 0) {
      const int error = errno;
      if (handle >= 0) close(handle);
      return {-1, error, {}};
    }
    return {handle, 0, id_of(st)};
  }

  int write_archive(int archive, const unsigned char* from, std::size_t count) override {
    return common::write_all(archive, from, count);
  }

  int close_archive(int archive) override {
    // On Linux the handle is gone even when close is interrupted.
    return close(archive) == 0 || errno == EINTR ? 0 : errno;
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

void prepare_process() {
  // A standard stream that was closed would otherwise be the next file
  // opened, and console lines would end up in the archive.
  // Opening takes the lowest free handle, which is the closed stream.
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) < 0) break;
  }
  // Each level of a deep tree holds one directory open.
  rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);  // on failure the walk works within the old limit
  }
  common::ignore_write_signals();
}

}  // namespace kivpack
