// SPDX-License-Identifier: MIT
// What kivunpack needs of the host: the archive read in one pass from a file
// or standard input, passing over what it need not read, a target tree made and filled only relative to directory
// handles, and the two standard output streams. Everything above reaches the
// system through this struct, so that tests can stand in a double that
// forwards to the real host and fails where it is told to. The real
// implementations are platform_posix.cpp and platform_windows.cpp.
//
// Results are values: a handle of -1 comes with the reason, and every other
// call gives 0 or the reason it failed (an errno value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivunpack {

struct opened {
  int handle = -1;
  int error = 0;
};

// What a file is, from its handle or its name (a link is then no file).
struct file_facts {
  bool regular = false;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  bool owner_may_write = false;
};

// What is found under a name, its link not followed.
enum class entry_kind : unsigned char { missing, directory, link, other };

struct platform {
  virtual ~platform() = default;

  // The archive: a file by its path, or standard input for "-".
  virtual opened open_archive(const std::string& path) = 0;
  // Up to `count` bytes; the number read, 0 at the end, -1 with errno set.
  virtual long read_archive(int archive, unsigned char* to, std::size_t count) = 0;
  virtual void close_archive(int archive) = 0;
  // How many bytes an archive that is a regular file holds from where it
  // is read next; none for a pipe or a device, whose end shows only when
  // it comes, or when the system cannot tell.
  virtual std::optional<std::uint64_t> archive_length(int archive) = 0;
  // Passes over the next `count` bytes of an archive opened by its path
  // that is a regular file; ESPIPE for standard input, a pipe or a device,
  // which are only read, or the reason it failed.
  virtual int skip_archive(int archive, std::uint64_t count) = 0;

  // The directory to extract into, made first when it is missing. The
  // user names it, so a link there is taken as the user's choice.
  virtual opened open_target(const std::string& path) = 0;
  // A new directory of `parent`; EEXIST when the name is taken.
  virtual int make_directory(int parent, const std::string& name) = 0;
  // A directory of `parent`, never through a link (ELOOP) nor onto
  // anything but a directory (ENOTDIR).
  virtual opened open_directory(int parent, const std::string& name) = 0;
  virtual void close_directory(int dir) = 0;
  virtual entry_kind find_entry(int dir, const std::string& name) = 0;

  // A new file of `dir`, written only; EEXIST when the name is taken, by
  // anything, a link included. Until the same thread calls keep_file, the
  // file is unfinished: an ending signal (SIGINT, SIGTERM, SIGHUP) removes
  // it, and every other thread's unfinished file, before the process ends
  // by that signal. Each thread has one unfinished file at most.
  virtual opened create_file(int dir, const std::string& name) = 0;
  // The same under a hidden name of `dir` that nobody can foresee, so that
  // no leftover of an earlier run is ever met, let alone overwritten; the
  // name is put into `name`.
  virtual opened create_aside_file(int dir, std::string& name) = 0;
  // The file this thread created last is whole in its place, or gone: a
  // signal leaves it as it is.
  virtual void keep_file() = 0;
  virtual int write_file(int file, const unsigned char* from, std::size_t count) = 0;
  virtual int set_file_time(int file, std::time_t modified) = 0;
  virtual int set_file_mode(int file, unsigned mode) = 0;
  // The archive's hidden and system attributes (02, 04 hex) where the host
  // keeps such attributes; nothing (0) where it keeps none.
  virtual int set_dos_attributes(int file, std::uint8_t attribute) = 0;
  virtual int close_file(int file) = 0;
  // Removes a name that is not a directory; a link goes, not what it names.
  virtual int remove_file(int dir, const std::string& name) = 0;
  // Removes an empty directory of `parent`.
  virtual int remove_directory(int parent, const std::string& name) = 0;
  // Gives a file of `dir` the name `to` in place of whatever had it; a link
  // there is replaced, never followed.
  virtual int rename_file(int dir, const std::string& from, const std::string& to) = 0;
  // The tree that --compare reads, never made; the user names it.
  virtual opened open_tree(const std::string& path) = 0;
  // A file of `dir` opened to be read, never through a link (ELOOP), and
  // without waiting on a pipe or a device.
  virtual opened open_file(int dir, const std::string& name) = 0;
  virtual int describe_file(int file, file_facts& facts) = 0;
  // What stands under a name of `dir`, its link not followed, without
  // opening it: ENOENT when nothing does.
  virtual int describe_entry(int dir, const std::string& name, file_facts& facts) = 0;
  // Up to `count` bytes; the number read, 0 at the end, -1 with errno set.
  virtual long read_file(int file, unsigned char* to, std::size_t count) = 0;
  // Why the host cannot hold `name` as an entry's own, beyond what no host
  // can (tree_position.h); empty when it can.
  virtual std::string_view name_refusal(std::string_view name) = 0;
  // The value of an environment variable, or null when it is not set.
  virtual const char* environment_value(const char* name) = 0;

  // The permission bits that new files and directories do not get.
  virtual unsigned creation_mask() = 0;

  // How many threads can run at once: the cores this process may use.
  virtual unsigned core_count() = 0;
  // Called first on each thread that makes files beside the reader's own:
  // an ending signal is then taken on the reader's thread, which alone
  // opens and closes directories, so that the directories of every
  // unfinished file stay open while it is removed.
  virtual void enter_writer_thread() = 0;

  virtual bool output_is_terminal() = 0;
  // EBADF when standard output was closed when the process started.
  virtual int write_output(std::string_view text) = 0;
  // Where a warning cannot go, nothing is left to tell it to.
  virtual void write_error(std::string_view text) = 0;

  // The host's wording for a reason.
  virtual std::string error_text(int error) = 0;
};

platform& host_platform();

// The command line's arguments behind the program's name, in the form the
// host's calls take: as given on POSIX hosts, UTF-8 from the UTF-16 command
// line on Windows.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Sets up the process for a run: the user's character set for names, failed
// writes that come back as errors, not as signals that would leave a file
// cut short under its name, the ending signals caught so that the
// unfinished file goes first, and an allocation that fails ending the run
// the same way, with "kivunpack: out of memory" and status 1.
void prepare_process();

}  // namespace kivunpack
