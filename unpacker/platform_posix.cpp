// SPDX-License-Identifier: MIT
// kivunpack's host on POSIX systems. Every call that an interrupting signal
// can cut short is repeated; every other result is passed up as it is.
#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kivunpack {
namespace {

using common::retry_interrupted;

opened opened_from(int handle) {
  return handle >= 0 ? opened{handle, 0} : opened{-1, errno};
}

int result_of(int returned) {
  return returned == 0 ? 0 : errno;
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

  opened create_file(int dir, const std::string& name) override {
    // O_EXCL with O_CREAT never follows a link, not even a dangling one.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    return opened_from(retry_interrupted([&] { return openat(dir, name.c_str(), flags, 0666); }));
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

  int close_file(int file) override {
    // On Linux the handle is gone even when close is interrupted.
    return close(file) == 0 || errno == EINTR ? 0 : errno;
  }

  int remove_file(int dir, const std::string& name) override { return result_of(unlinkat(dir, name.c_str(), 0)); }

  int rename_file(int dir, const std::string& from, const std::string& to) override {
    return result_of(renameat(dir, from.c_str(), dir, to.c_str()));
  }

  unsigned creation_mask() override {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }

  bool output_is_terminal() override { return isatty(STDOUT_FILENO) == 1; }

  int write_output(std::string_view text) override {
    return common::write_all(STDOUT_FILENO, text.data(), text.size());
  }

  void write_error(std::string_view text) override {
    static_cast<void>(common::write_all(STDERR_FILENO, text.data(), text.size()));
  }

  std::string error_text(int error) override { return std::strerror(error); }
};

}  // namespace

platform& posix_platform() {
  static posix_host host;
  return host;
}

void prepare_process() {
  common::reopen_closed_standard_streams();
  common::ignore_write_signals();
}

}  // namespace kivunpack
