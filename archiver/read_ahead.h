// SPDX-License-Identifier: MIT
// kivpack's read-ahead: on a cold cache the walk would wait on the disk
// file by file, so a shadow of the walk lists the tree a little way in
// front of it, in the walk's own order, and a small pool of threads asks
// the host to bring the coming files into memory. The walk finds them there
// or on their way.
//
// It is a host standing between the walk and the real host: every call is
// passed on as it is, and the calls show how far the walk has come. The
// walk alone decides and writes; the read-ahead only reads in front of it.
// It opens nothing the walk would not (no FIFO, device or other non-regular
// file, not the archive, no name the walk leaves out), fetches nothing the
// walk does not read (such as the running program), never makes the walk
// wait, and keeps a fixed number of files and bytes in flight, whatever
// the size of the tree. It starts only
// once the walk has met a few dozen files or megabytes and finds what it
// reads not in memory, and only where the real host offers it.
#pragma once

#include "platform.h"
#include "tree_walk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivpack {

// How far the walk has come, as its calls show it. Written by the walk's
// thread alone; the read-ahead reads it.
struct walk_progress {
  std::atomic<std::int64_t> entries{0};    // listing entries read
  std::atomic<std::int64_t> files{0};      // files opened: the number of the one being read
  std::atomic<std::uint64_t> position{0};  // bytes read of that file
};

struct read_ahead;  // the shadow and its pool of threads

struct read_ahead_host final : platform {
  // The read-ahead lists in `order`, as the walk does.
  read_ahead_host(platform& to_host, entry_order order);
  ~read_ahead_host() override;

  opened_directory open_directory(directory* parent, const std::string& name) override;
  listing_step read_entry(directory& dir, directory_entry& entry) override;
  int listing_error(directory& dir) override;
  bool describe_entry(directory& dir, directory_entry& entry) override;
  file_id directory_id(directory& dir) override;
  void close_directory(directory* dir) override;

  int open_file(directory& dir, directory_entry& entry) override;
  long read_file(int file, unsigned char* to, std::size_t count) override;
  void close_file(int file) override;

  int read_ahead_threads() override;
  bool start_thread(std::vector<std::thread>& threads, std::function<void()> work) override;
  fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) override;

  bool local_time(std::time_t moment, std::tm& local) override;

  existing_output look_at_output() override;
  created_file create_archive(aside_naming naming) override;
  int write_archive(int archive, const unsigned char* from, std::size_t count) override;
  int finish_archive(int archive) override;
  void discard_archive(int archive) override;
  std::optional<file_id> program_id() override;

  bool console_is_terminal() override;
  void write_console(std::string_view text) override;
  std::string error_text(int error) override;

  // Files the read-ahead has opened so far, to ask for them or to find
  // them in memory.
  std::int64_t files_looked_at() const;

 private:
  void look_at_cache(int file, std::uint64_t offset, std::uint64_t length);
  void start_read_ahead();
  void stop_read_ahead();

  platform& host;
  entry_order order;
  walk_progress walk;
  std::string start_name;          // the walk's starting directory, as it opened it
  std::vector<file_id> own_files;  // the archive, the one it replaces, and the running program
  int open_directories = 0;        // the walk's
  std::uint64_t file_size = 0;     // of the file the walk is reading
  std::uint64_t bytes_read = 0;
  std::int64_t next_file_look;  // the file to look at next, by number
  std::uint64_t next_byte_look;
  bool started = false;
  std::atomic<std::int64_t> looked_at{0};
  std::unique_ptr<read_ahead> ahead;
};

}  // namespace kivpack
