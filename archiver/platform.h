// SPDX-License-Identifier: MIT
// What kivpack needs of the host: directory listings walked by handle, files
// read by handle, the archive file, the local time, and the console. The
// walk and the archive writer reach the system only through this struct, so
// that tests can stand in a double that forwards to the real host and fails
// where it is told to. The host reports what it knows of a file; what that
// makes in the archive (attribute bits, packed stamps) is decided above it.
// The real implementations are in platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kivpack {

// Device and inode: what tells two names of one file apart from two files.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const file_id&) const = default;
};

enum class entry_kind : std::uint8_t {
  directory,
  regular_file,
  other,    // FIFO, socket, device
  link,     // a symbolic link, not yet followed, or one that leads nowhere
  unknown,  // the listing does not say what it is, and it was not looked at
};

// One name of a listing, with what the host says about the file behind it.
// The listing tells the kind of most entries; a link, or an entry whose
// kind it does not tell, is described by a look at the name (links
// followed). A regular file is described only once it is open, from the
// open file: that saves looking the name up twice, and it is what will be
// read.
struct directory_entry {
  std::string name;
  entry_kind kind = entry_kind::unknown;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  bool owner_may_write = true;
  // The read-only, hidden, system and archive bits, on a host that keeps
  // them for each file as DOS did; elsewhere the walk forms them.
  std::optional<std::uint8_t> attributes;
  // False when the host's name has no exact form in the bytes the archive
  // holds; `name` then shows it with "?" in place of what is missing.
  bool storable = true;
  file_id id;
};

// A directory opened for walking: its handle and its listing in progress.
// Only the platform that opened it knows what is inside.
struct directory;

enum class directory_failure : std::uint8_t {
  none,
  cannot_enter,  // gone, no longer a directory, or no handle left to hold it
  cannot_read,   // its listing cannot be opened, or it cannot be described
};

struct opened_directory {
  directory* dir = nullptr;
  directory_failure failure = directory_failure::none;
  int error = 0;  // the host's reason for the failure, where it has one
};

enum class listing_step : std::uint8_t { entry, end, failed };

enum class fetch_result : std::uint8_t { asked, in_memory, failed };

// What stands under the archive's name before a run, not following a link.
// A junction is Windows': a directory that stands for another.
enum class output_kind : std::uint8_t { none, regular_file, directory, symbolic_link, junction, fifo, device, socket };

struct existing_output {
  output_kind kind = output_kind::none;
  bool owner_may_write = true;
  // Not even root may replace it: it is immutable or append-only.
  bool immutable = false;
  // The directory's sticky bit keeps this user from renaming over it:
  // neither the file nor the directory is theirs; or others may write the
  // directory and the file is neither this user's nor the directory
  // owner's, which holds for root too.
  bool held_by_sticky_directory = false;
  file_id id;
  // The reason the name could not be looked at, or could not be renamed
  // over in its directory.
  int error = 0;
};

// How the archive is made aside: unnamed where the file system can, or
// with a temporary name from the start, as where it cannot.
enum class aside_naming : std::uint8_t { unnamed_where_possible, named };

// An unfinished archive as created: its handle, or the reason it could not
// be made.
struct created_file {
  int handle = -1;
  int error = 0;
  file_id id;
};

struct platform {
  virtual ~platform() = default;

  // Opens `name` relative to `parent`, or to the current directory when
  // `parent` is null. A directory below `parent` on a file system of the
  // kernel's (/proc, /sys and the like, whose listings can change on every
  // visit and never end) cannot be entered.
  virtual opened_directory open_directory(directory* parent, const std::string& name) = 0;
  // The next entry of the listing, "." and ".." included, in the order the
  // file system keeps them.
  virtual listing_step read_entry(directory& dir, directory_entry& entry) = 0;
  // The reason the listing's last read failed.
  virtual int listing_error(directory& dir) = 0;
  // Describes an entry the listing left a `link` or `unknown`, by a look
  // at its name, links followed. False when it cannot be looked at: its
  // kind then stays as the listing gave it.
  virtual bool describe_entry(directory& dir, directory_entry& entry) = 0;
  virtual file_id directory_id(directory& dir) = 0;
  virtual void close_directory(directory* dir) = 0;

  // Opens a regular file of `dir` for reading and describes `entry` from
  // the open file; -1 when that fails or it is not a regular file.
  virtual int open_file(directory& dir, directory_entry& entry) = 0;
  // Reads up to `count` bytes; the number read, 0 at the end, -1 on failure.
  virtual long read_file(int file, unsigned char* to, std::size_t count) = 0;
  virtual void close_file(int file) = 0;

  // Reading ahead of the walk, so that a cold cache does not make it wait
  // on the disk file by file (read_ahead.h). How many threads the host can
  // give to it, and handles for them to spare; 0 where nothing is read
  // ahead. The read-ahead lists and opens as the walk does, by the calls
  // above.
  virtual int read_ahead_threads() = 0;
  // Starts `work` on a thread of its own, kept in `threads`. It takes no
  // signals: they stay with the walk and its handlers. False when no
  // thread can be started.
  virtual bool start_thread(std::vector<std::thread>& threads, std::function<void()> work) = 0;
  // Asks the host to bring `length` bytes from `offset` of an open file
  // into memory, without waiting for them. Nothing is asked for when the
  // byte at `offset` is in memory already: the rest most likely is too.
  virtual fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) = 0;

  // The local date and time of `moment` in the host's time zone; false
  // when the host cannot tell.
  virtual bool local_time(std::time_t moment, std::tm& local) = 0;

  // What is now called "output.kiv" in the current directory. A regular
  // file found there is the one whose permissions the archive may take at
  // the end; the host holds on to it until then.
  virtual existing_output look_at_output() = 0;
  // Creates the archive aside, in the current directory, where it cannot
  // be taken for "output.kiv" until it is finished, and readable by this
  // user alone until then.
  virtual created_file create_archive(aside_naming naming) = 0;
  // Writes all `count` bytes; 0, or the reason the write failed.
  virtual int write_archive(int archive, const unsigned char* from, std::size_t count) = 0;
  // Puts the archive in place as "output.kiv", replacing the name of an
  // older one, once its data are on the disk, and closes it; the rename
  // reaches the disk too before this returns 0. The archive stays this
  // user's, and once it stands there it takes the read, write and execute
  // bits of the file that the last look at the output found, so that a
  // private archive stays private: only when that file still stands there,
  // is this user's, has no other name, and the starting directory is this
  // user's and closed to others; otherwise 0666 less the umask. 0, or the
  // reason: a failure before the rename leaves nothing of the archive, one
  // after it (the final bits, the sync of the rename) leaves it at
  // output.kiv. Once it is in place, an ending signal ends the run at once
  // with status 0.
  virtual int finish_archive(int archive) = 0;
  // Closes the archive and removes it: the run failed.
  virtual void discard_archive(int archive) = 0;
  // The file of the running program, when the host can tell.
  virtual std::optional<file_id> program_id() = 0;

  virtual bool console_is_terminal() = 0;
  // Console text is shown at once; a console that cannot take it is
  // not the archive's problem, so nothing is reported back.
  virtual void write_console(std::string_view text) = 0;

  // The host's wording for an error reason.
  virtual std::string error_text(int error) = 0;
};

// The host this program runs on.
platform& host_platform();

// The value of the environment variable `name`, null when it is not set.
const char* environment_value(const char* name);

// Sets up the process for a run: as many open files as the host allows,
// failed writes reported as errors rather than as signals, and an
// unfinished archive removed when SIGINT, SIGTERM or SIGHUP ends the run
// before the archive is put in place (after that, they end it with status 0).
void prepare_process();

}  // namespace kivpack
