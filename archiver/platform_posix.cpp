// SPDX-License-Identifier: MIT
// kivpack's host on POSIX systems (Linux: listings are read with getdents64,
// the archive is made unnamed with O_TMPFILE where the file system can).
// Every call that an interrupting signal can cut short is repeated; every
// other result is passed up as it is.
#include "archive_name.h"
#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

namespace kivpack {

// A listing read in small pieces: each level of a deep tree keeps one of
// these while the levels below it are walked, so it is kept small.
struct directory {
  int handle = -1;
  file_id id;
  std::size_t filled = 0;
  std::size_t at = 0;
  int error = 0;  // of the last read that failed
  alignas(dirent64) std::array<char, 4096> buffer;
};

namespace {

using common::retry_interrupted;

// The archive while it is being made. Its temporary name, once it has one,
// is what a signal handler removes; it is set and cleared only while the
// ending signals are held back, so the handler never sees half of it. Once
// the archive stands at output.kiv, whole and on the disk, the handler ends
// the run at once with status 0.
struct unfinished_archive {
  bool unnamed = false;  // made with O_TMPFILE: no name until it is finished
  volatile sig_atomic_t named = 0;
  volatile sig_atomic_t placed = 0;
  char name[aside_name_room] = {};
  mode_t creation_mask = 022;  // the umask, for an archive that takes no older one's bits
};
unfinished_archive unfinished;

// The output.kiv that was checked before the walk, held open without being
// opened for reading, so that at the end it can be told from a file put in
// its place meanwhile: only that file may pass its permissions on, and only
// from a starting directory that is the user's and that no other user may
// write (neither its group's nor the world's write bit is set).
struct checked_output {
  int handle = -1;  // -1: no regular file stood there
  bool directory_closed_to_others = false;
};
checked_output checked;

// Every name the archive has before it stands at output.kiv is private: it
// may hold private files, and a killed run's leftover keeps these bits.
constexpr mode_t unfinished_mode = 0600;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime.
struct ending_signals_held {
  ending_signals_held() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : ending_signals) sigaddset(&ending, signal_number);
    static_cast<void>(sigprocmask(SIG_BLOCK, &ending, &before));  // fails only for a bad argument
  }
  ~ending_signals_held() { static_cast<void>(sigprocmask(SIG_SETMASK, &before, nullptr)); }
  sigset_t before;
};

// Before the archive is in place, an ending signal removes it and ends the
// run by that signal: nothing has changed. Once output.kiv holds it, there
// is nothing left to undo, and ending by the signal would tell the caller
// that nothing changed: the run ends at once with status 0, whatever it was
// doing (a summary that a full pipe holds up, say).
void remove_unfinished_archive(int signal_number) {
  if (unfinished.placed != 0) _exit(0);
  // Nothing more can be done here if the name cannot be removed.
  if (unfinished.named != 0) static_cast<void>(unlink(unfinished.name));
  common::take_default_action(signal_number);
}

void forget_aside_name() {
  const ending_signals_held held;
  if (unfinished.named != 0) static_cast<void>(unlink(unfinished.name));  // gone already, or nothing to do
  unfinished.named = 0;
}

// Gives the unfinished archive a random temporary name that nobody else
// uses, by `make_name` (a call that creates the name, never through a link,
// or fails with EEXIST when it is taken). 0, or the reason.
template <typename Make>
int name_aside(Make make_name) {
  const ending_signals_held held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t random = 0;
    if (const int error = common::fill_random(&random, sizeof random); error != 0) return error;
    format_aside_name(random, unfinished.name);
    if (make_name(unfinished.name) == 0) {
      unfinished.named = 1;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int close_handle(int handle) {
  // On Linux the handle is gone even when close is interrupted.
  return close(handle) == 0 || errno == EINTR ? 0 : errno;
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

// The listing tells a plain file, a directory or a special file apart
// from a link when it tells the type at all; the rest of a plain file
// comes from the file once it is open.
entry_kind kind_listed(const dirent64& found) {
  switch (found.d_type) {
    case DT_REG:
      return entry_kind::regular_file;
    case DT_DIR:
      return entry_kind::directory;
    case DT_LNK:
      return entry_kind::link;
    case DT_UNKNOWN:
      return entry_kind::unknown;
    default:
      return entry_kind::other;
  }
}

void describe_listed(const dirent64& found, directory_entry& entry) {
  entry = directory_entry{};
  entry.name = found.d_name;
  entry.kind = entry.name == "." || entry.name == ".." ? entry_kind::directory : kind_listed(found);
}

// The file systems through which the kernel shows itself: their listings
// are made up on every visit (/proc holds the walk's own handles, under
// new inode numbers each time) and lead on without end.
bool is_kernel_file_system(int handle) {
  constexpr unsigned long configfs_magic = 0x62656570;  // not in the kernel's public headers
  struct statfs fs;
  if (fstatfs(handle, &fs) != 0) return false;  // then it is looked at as any directory
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case configfs_magic:
      return true;
    default:
      return false;
  }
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
    handle = retry_interrupted([&] { return open(name, flags, unfinished_mode); });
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

// Whether this process holds CAP_FOWNER, which lets it rename over any
// file in a sticky directory.
bool may_act_as_any_owner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;  // a kernel without capabilities
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

constexpr std::uint64_t unchangeable = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// In a sticky directory, the rename's own rule: only the file's owner, the
// directory's owner, or a process that may act as any owner replaces a
// file. Where others may write the directory, a file of neither this user
// nor the directory's owner is refused to that process too, as the
// kernel's fs.protected_regular refuses it: anyone could have put it there.
bool is_held_by_sticky_directory(const struct statx& here, uid_t owner) {
  const uid_t user = geteuid();
  if ((here.stx_mode & S_ISVTX) == 0 || owner == user) return false;
  if ((here.stx_mode & (S_IWGRP | S_IWOTH)) != 0 && owner != here.stx_uid) return true;
  return here.stx_uid != user && !may_act_as_any_owner();
}

// What the rename at the end would meet in the starting directory: no name
// can be renamed away in an append-only (or immutable) one.
void look_at_starting_directory(existing_output& existing, uid_t output_owner) {
  struct statx here;
  if (statx(AT_FDCWD, ".", 0, STATX_BASIC_STATS, &here) != 0) {
    existing.error = errno;
    return;
  }
  checked.directory_closed_to_others = here.stx_uid == geteuid() && (here.stx_mode & (S_IWGRP | S_IWOTH)) == 0;
  if ((here.stx_attributes & unchangeable) != 0)
    existing.error = EPERM;
  else
    existing.held_by_sticky_directory = is_held_by_sticky_directory(here, output_owner);
}

void release_checked_output() {
  if (checked.handle >= 0) static_cast<void>(close_handle(checked.handle));  // opened for nothing
  checked.handle = -1;
}

// The final bits of the new archive, which stays the user's own, root's
// too: the read, write and execute bits of the older archive, so that an
// archive of private files stays as private as the one before it, only when
// no other user can have had a hand in that file: it is the one checked
// before the walk, still at output.kiv, the user's own, with no second
// name, in a starting directory closed to others. Otherwise 0666 less the
// umask. What stands at output.kiv now is looked at only to tell whether it
// is that file. 0, or the reason it cannot be told.
int find_final_mode(mode_t& mode) {
  mode = 0666 & ~unfinished.creation_mask;
  // A file that appeared where none was passes nothing on.
  if (checked.handle < 0 || !checked.directory_closed_to_others) return 0;
  struct stat old;
  struct stat there;
  if (fstat(checked.handle, &old) != 0) return errno;
  if (lstat(output_name, &there) != 0) return errno == ENOENT ? 0 : errno;
  if (there.st_dev == old.st_dev && there.st_ino == old.st_ino && old.st_uid == geteuid() && old.st_nlink == 1)
    mode = old.st_mode & 0777;
  return 0;
}

// The data reach the disk before the archive's name can: after a crash at
// any moment, output.kiv is the older archive or the new one, whole.
int sync_archive_data(int archive) {
  return retry_interrupted([&] { return fdatasync(archive); }) == 0 ? 0 : errno;
}

// The rename reaches the disk before the run says it is done. A file system
// that cannot sync a directory (EINVAL) keeps no such order to wait for.
int sync_starting_directory() {
  const int here = retry_interrupted([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (here < 0) return errno;
  const int synced = retry_interrupted([&] { return fsync(here); }) == 0 || errno == EINVAL ? 0 : errno;
  const int closed = close_handle(here);
  return synced != 0 ? synced : closed;
}

// Renames the named, synced archive over output.kiv; only then does it get
// its final bits, through its handle, so that no other name of it ever has
// them; then the rename is synced. The ending signals wait meanwhile, and
// once all is done they end the run with status 0. 0, or the reason; after
// a failure of the rename nothing of the archive is left, after a later one
// output.kiv holds it, though the disk may still hold the older archive.
int put_in_place(int archive, mode_t mode) {
  const ending_signals_held held;
  if (rename(unfinished.name, output_name) != 0) {
    const int error = errno;
    static_cast<void>(close_handle(archive));  // it is thrown away
    forget_aside_name();
    return error;
  }
  unfinished.named = 0;
  int error = fchmod(archive, mode) == 0 ? 0 : errno;
  const int closed = close_handle(archive);
  if (error == 0) error = closed;
  if (error == 0) error = sync_starting_directory();
  if (error == 0) unfinished.placed = 1;
  return error;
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

// Only where the walk crosses into another file system can it be one of
// the kernel's: the look is spared everywhere else.
bool is_enterable(const directory* parent, const struct stat& st, int handle) {
  return parent == nullptr || id_of(st).device == parent->id.device || !is_kernel_file_system(handle);
}

struct posix_host final : platform {
  opened_directory open_directory(directory* parent, const std::string& name) override {
    const int base = parent != nullptr ? parent->handle : AT_FDCWD;
    const int handle =
        retry_interrupted([&] { return openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (handle < 0) return {nullptr, failure_of_open(errno), errno};
    struct stat st;
    const int error = fstat(handle, &st) == 0 ? 0 : errno;
    if (error != 0 || !is_enterable(parent, st, handle)) {
      static_cast<void>(close_handle(handle));  // read only: nothing is lost
      return {nullptr, error != 0 ? directory_failure::cannot_read : directory_failure::cannot_enter, error};
    }
    auto* dir = new directory;
    dir->handle = handle;
    dir->id = id_of(st);
    return {dir, directory_failure::none, 0};
  }

  listing_step read_entry(directory& dir, directory_entry& entry) override {
    if (dir.at >= dir.filled) {
      const ssize_t got =
          retry_interrupted([&] { return getdents64(dir.handle, dir.buffer.data(), dir.buffer.size()); });
      if (got < 0) dir.error = errno;
      if (got <= 0) return got == 0 ? listing_step::end : listing_step::failed;
      dir.filled = static_cast<std::size_t>(got);
      dir.at = 0;
    }
    const auto* found = reinterpret_cast<const dirent64*>(dir.buffer.data() + dir.at);
    dir.at += found->d_reclen;
    describe_listed(*found, entry);
    return listing_step::entry;
  }

  int listing_error(directory& dir) override { return dir.error; }

  bool describe_entry(directory& dir, directory_entry& entry) override {
    struct stat st;
    if (retry_interrupted([&] { return fstatat(dir.handle, entry.name.c_str(), &st, 0); }) != 0) return false;
    describe(st, entry);
    return true;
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
    release_checked_output();
    existing_output existing;
    struct statx sx;
    // A link is held as itself: the rename replaces the name, not what it leads to.
    const int handle = retry_interrupted([] { return open(output_name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (handle < 0 || statx(handle, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) {
      if (errno != ENOENT) existing.error = errno;
      if (handle >= 0) static_cast<void>(close_handle(handle));
      sx.stx_uid = geteuid();  // a new name, made by this user
    } else {
      existing.kind = kind_of(sx.stx_mode);
      existing.owner_may_write = (sx.stx_mode & S_IWUSR) != 0;
      existing.immutable = (sx.stx_attributes & unchangeable) != 0;
      existing.id = {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
      if (existing.kind == output_kind::regular_file)
        checked.handle = handle;
      else
        static_cast<void>(close_handle(handle));  // refused: nothing is taken from it
    }
    if (existing.error == 0) look_at_starting_directory(existing, sx.stx_uid);
    return existing;
  }

  created_file create_archive(aside_naming naming) override {
    // No other thread runs yet.
    unfinished.creation_mask = static_cast<mode_t>(common::current_umask());
    unfinished.placed = 0;
    int handle = -1;
    if (naming == aside_naming::unnamed_where_possible)
      handle = retry_interrupted([] { return open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, unfinished_mode); });
    unfinished.unnamed = handle >= 0;
    if (handle < 0 && (naming == aside_naming::named || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
      handle = create_named_aside();
    struct stat st;
    if (handle < 0 || fstat(handle, &st) != 0) {
      const int error = errno;
      if (handle >= 0) discard_archive(handle);
      return {-1, error, {}};
    }
    return {handle, 0, id_of(st)};
  }

  int write_archive(int archive, const unsigned char* from, std::size_t count) override {
    return common::write_all(archive, from, count);
  }

  int finish_archive(int archive) override {
    int error = sync_archive_data(archive);
    if (error == 0 && unfinished.unnamed) error = link_unnamed(archive);
    mode_t mode = 0;
    if (error == 0) error = find_final_mode(mode);
    release_checked_output();
    if (error == 0) return put_in_place(archive, mode);
    discard_archive(archive);
    return error;
  }

  void discard_archive(int archive) override {
    release_checked_output();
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

platform& host_platform() {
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
