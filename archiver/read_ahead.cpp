// SPDX-License-Identifier: MIT
#include "read_ahead.h"

#include "archive_name.h"
#include "short_name.h"
#include "tree_walk.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kivpack {
namespace {

// The walk opens this many files, or reads this many bytes, before
// anything is read ahead: a small tree has nothing to gain. From then on,
// every so many files or bytes, it looks whether what it is about to read
// is in memory; the read-ahead starts once it is not. On a warm cache no
// thread is ever started, so the walk runs as a process of one thread,
// whose system calls cost less.
constexpr std::int64_t files_before_start = 48;
constexpr std::int64_t files_between_looks = 32;
constexpr std::uint64_t bytes_before_start = std::uint64_t{16} << 20;
constexpr std::uint64_t bytes_between_looks = std::uint64_t{8} << 20;
// In flight at most: files handed on in front of the walk, and bytes asked
// for that the walk has not read yet.
constexpr std::int64_t files_in_flight = 128;
constexpr std::uint64_t bytes_in_flight = std::uint64_t{64} << 20;
// A large file is asked for piece by piece, as the walk reads its way in.
constexpr std::uint64_t piece_size = std::uint64_t{8} << 20;
// Listings are read in front of the walk too, within this many entries.
constexpr std::int64_t entries_in_front = 4096;
// The shadow holds a handle for each level it lists. It goes no deeper
// than this, and the walk, going deeper, ends the read-ahead: the handles
// below stay the walk's.
constexpr int deepest_level = 64;
// The walk never signals the read-ahead, so that it pays nothing for it:
// a waiting thread looks at the walk's progress again this often.
constexpr auto look_again = std::chrono::milliseconds(1);
// On a warm cache there is nothing to fetch: after this many files found
// in memory in a row, only every so many are looked at, until one is not.
constexpr int warm_streak = 64;
constexpr std::int64_t looked_at_while_warm = 32;

using shared_directory = std::shared_ptr<directory>;

struct fetch_job {
  shared_directory dir;
  std::string name;
  std::int64_t number;  // in the walk's order of files opened, from 1
};

struct shadow_level {
  shared_directory dir;
  file_id id;
  // A listing taken by name is read whole and sorted before its first entry.
  bool read_whole = false;
  std::vector<directory_entry> listing;
  std::size_t next = 0;
};

}  // namespace

struct read_ahead {
  read_ahead(platform& to_host, entry_order to_order, const walk_progress& to_walk, std::vector<file_id> own,
             std::atomic<std::int64_t>& count)
      : host(to_host), order(to_order), walk(to_walk), own_files(std::move(own)), looked_at(count) {}

  platform& host;
  const entry_order order;
  const walk_progress& walk;
  const std::vector<file_id> own_files;
  std::atomic<std::int64_t>& looked_at;

  std::mutex lock;
  std::condition_variable job_ready;
  std::condition_variable stopped;      // waits for the walk's progress end early on it
  std::atomic<bool> stopping{false};    // set under the lock
  std::atomic<int> found_in_memory{0};  // files in a row
  std::deque<fetch_job> jobs;
  std::map<std::int64_t, std::uint64_t> asked;  // bytes asked for, by file number
  std::set<std::int64_t> waiting_for_room;      // numbers of files waiting to be asked for
  std::vector<std::thread> threads;
};

namespace {

template <typename Ready>
bool wait_until(read_ahead& ahead, std::unique_lock<std::mutex>& held, Ready ready) {
  while (!ahead.stopping && !ready()) ahead.stopped.wait_for(held, look_again);
  return !ahead.stopping;
}

template <typename Ready>
bool keep_behind(read_ahead& ahead, Ready ready) {
  if (ready()) return !ahead.stopping;
  std::unique_lock held(ahead.lock);
  return wait_until(ahead, held, ready);
}

bool passed(const read_ahead& ahead, std::int64_t number) {
  return number < ahead.walk.files;
}

// Bytes asked for that the walk has yet to read; under the lock.
std::uint64_t bytes_in_front(read_ahead& ahead) {
  const std::int64_t current = ahead.walk.files;
  const std::uint64_t position = ahead.walk.position;
  ahead.asked.erase(ahead.asked.begin(), ahead.asked.lower_bound(current));
  std::uint64_t total = 0;
  for (const auto& [number, bytes] : ahead.asked)
    total += number == current ? bytes - std::min(bytes, position) : bytes;
  return total;
}

// Waits until `length` more bytes fit in flight, the files first that the
// walk meets first. False once the walk has passed the file.
bool take_room(read_ahead& ahead, std::int64_t number, std::uint64_t length) {
  std::unique_lock held(ahead.lock);
  ahead.waiting_for_room.insert(number);
  const bool room = wait_until(ahead, held,
                               [&] {
                                 return passed(ahead, number) || (*ahead.waiting_for_room.begin() == number &&
                                                                  bytes_in_front(ahead) + length <= bytes_in_flight);
                               }) &&
                    !passed(ahead, number);
  ahead.waiting_for_room.erase(number);
  if (room) ahead.asked[number] += length;
  return room;
}

bool is_own_file(const read_ahead& ahead, const file_id& id) {
  return std::find(ahead.own_files.begin(), ahead.own_files.end(), id) != ahead.own_files.end();
}

bool passed_over_while_warm(const read_ahead& ahead, std::int64_t number) {
  return ahead.found_in_memory >= warm_streak && number % looked_at_while_warm != 0;
}

void fetch_pieces(read_ahead& ahead, std::int64_t number, int file, std::uint64_t size) {
  // Of the file the walk is reading, what it has read is in memory.
  const std::uint64_t start = number == ahead.walk.files ? ahead.walk.position / piece_size * piece_size : 0;
  for (std::uint64_t offset = start; offset < size; offset += piece_size) {
    const std::uint64_t length = std::min(piece_size, size - offset);
    if (!take_room(ahead, number, length)) return;
    const fetch_result result = ahead.host.fetch_file(file, offset, length);
    if (result == fetch_result::failed) return;
    if (offset > start) continue;
    if (result == fetch_result::asked)
      ahead.found_in_memory = 0;
    else if (ahead.found_in_memory < warm_streak)
      ++ahead.found_in_memory;
  }
}

// The file is opened as the walk opens it, which takes regular files only
// and never waits on one; the archive and the program are opened by the
// walk too, and left, but not read.
void fetch_ahead(read_ahead& ahead, const fetch_job& job) {
  if (passed(ahead, job.number)) return;
  directory_entry entry;
  entry.name = job.name;
  const int file = ahead.host.open_file(*job.dir, entry);
  if (file < 0) return;
  ++ahead.looked_at;
  if (!is_own_file(ahead, entry.id)) fetch_pieces(ahead, job.number, file, entry.size);
  ahead.host.close_file(file);
}

void fetch_in_turn(read_ahead& ahead) {
  for (;;) {
    std::unique_lock held(ahead.lock);
    while (!ahead.stopping && ahead.jobs.empty()) ahead.job_ready.wait(held);
    if (ahead.stopping) return;
    const fetch_job job = std::move(ahead.jobs.front());
    ahead.jobs.pop_front();
    held.unlock();
    fetch_ahead(ahead, job);
  }
}

// Hands a file on to the pool, no further than the files in flight allow.
bool hand_on(read_ahead& ahead, fetch_job job) {
  if (passed(ahead, job.number) || passed_over_while_warm(ahead, job.number)) return true;
  std::unique_lock held(ahead.lock);
  if (!wait_until(ahead, held, [&] { return job.number <= ahead.walk.files + files_in_flight; })) return false;
  ahead.jobs.push_back(std::move(job));
  ahead.job_ready.notify_one();
  return true;
}

// Enters a directory as the walk does, through its parent's handle, and
// not one that is being listed already: a link back would never end.
bool enter(read_ahead& ahead, std::vector<shadow_level>& levels, directory* parent, const std::string& name) {
  directory* opened = ahead.host.open_directory(parent, name).dir;
  if (opened == nullptr) return false;
  shared_directory dir(opened, [&host = ahead.host](directory* d) { host.close_directory(d); });
  const file_id id = ahead.host.directory_id(*dir);
  if (std::any_of(levels.begin(), levels.end(), [&](const shadow_level& level) { return level.id == id; }))
    return false;
  shadow_level& entered = levels.emplace_back();
  entered.dir = std::move(dir);
  entered.id = id;
  return true;
}

// The level's next entry in the walk's order; false at the end of its
// listing or where it fails.
bool next_in_front(read_ahead& ahead, shadow_level& level, directory_entry& entry) {
  if (ahead.order == entry_order::as_listed) return ahead.host.read_entry(*level.dir, entry) == listing_step::entry;
  if (!level.read_whole) {
    level.read_whole = true;
    static_cast<void>(read_listing(ahead.host, *level.dir, ahead.order, level.listing));  // the walk warns
  }
  if (level.next == level.listing.size()) return false;
  entry = std::move(level.listing[level.next++]);
  return true;
}

// A file that the walk leaves out: the archive's names in the starting
// directory, and under short names, where a long name is known by its
// alias, that of the name alone when it fits 8.3, or one with a tail,
// which is no tool's own.
bool is_not_read(const std::string& name, std::size_t level) {
  const listed_name alone[] = {{name}};
  return (level == 1 && is_archive_name(name)) || is_left_out_name(make_short_names(alone).front());
}

// The walk's own order on handles of its own: every listing read through,
// depth first, by the rules the walk takes entries in by. Files are counted
// as the walk counts the files it opens, which tells how far in front of
// the walk a file is.
void list_in_front(read_ahead& ahead, const std::string& start_name) {
  std::vector<shadow_level> levels;
  if (!enter(ahead, levels, nullptr, start_name)) return;
  std::int64_t listed = 0;
  std::int64_t files = 0;
  directory_entry entry;
  while (!levels.empty()) {
    if (!keep_behind(ahead, [&] { return listed < ahead.walk.entries + entries_in_front; })) return;
    if (!next_in_front(ahead, levels.back(), entry)) {
      levels.pop_back();
      continue;
    }
    ++listed;
    const bool described = !needs_description(entry) || ahead.host.describe_entry(*levels.back().dir, entry);
    if (!described || is_unsafe_name(entry.name)) continue;
    if (entry.kind == entry_kind::directory && !is_dot_name(entry.name)) {
      if (levels.size() >= deepest_level) return;
      enter(ahead, levels, levels.back().dir.get(), entry.name);
    } else if (entry.kind == entry_kind::regular_file && !is_left_out_name(entry.name)) {
      ++files;
      if (is_not_read(entry.name, levels.size())) continue;
      if (!hand_on(ahead, {levels.back().dir, entry.name, files})) return;
    }
  }
}

void stop(read_ahead& ahead) {
  {
    std::lock_guard held(ahead.lock);
    ahead.stopping = true;
  }
  ahead.job_ready.notify_all();
  ahead.stopped.notify_all();
  for (std::thread& thread : ahead.threads) thread.join();
}

}  // namespace

read_ahead_host::read_ahead_host(platform& to_host, entry_order to_order)
    : host(to_host), order(to_order), next_file_look(files_before_start), next_byte_look(bytes_before_start) {}

read_ahead_host::~read_ahead_host() {
  stop_read_ahead();
}

// Whether the walk, about to read from `offset` of an open file, would
// wait on the disk: then it is time to read ahead.
void read_ahead_host::look_at_cache(int file, std::uint64_t offset, std::uint64_t length) {
  if (open_directories < deepest_level && host.fetch_file(file, offset, length) != fetch_result::in_memory)
    start_read_ahead();
}

void read_ahead_host::start_read_ahead() {
  started = true;
  const int threads = host.read_ahead_threads();
  if (threads <= 0 || start_name.empty()) return;
  ahead = std::make_unique<read_ahead>(host, order, walk, own_files, looked_at);
  read_ahead& started_ahead = *ahead;
  const std::string from = start_name;
  // A host short of threads packs without reading ahead, or with fewer.
  if (!host.start_thread(started_ahead.threads, [&started_ahead, from] { list_in_front(started_ahead, from); })) {
    stop_read_ahead();
    return;
  }
  for (int n = 0; n < threads; ++n)
    if (!host.start_thread(started_ahead.threads, [&started_ahead] { fetch_in_turn(started_ahead); })) break;
}

void read_ahead_host::stop_read_ahead() {
  if (ahead == nullptr) return;
  stop(*ahead);
  ahead.reset();
}

std::int64_t read_ahead_host::files_looked_at() const {
  return looked_at;
}

opened_directory read_ahead_host::open_directory(directory* parent, const std::string& name) {
  if (parent == nullptr && start_name.empty()) start_name = name;
  if (open_directories >= deepest_level) stop_read_ahead();
  const opened_directory opened = host.open_directory(parent, name);
  if (opened.dir != nullptr) ++open_directories;
  return opened;
}

listing_step read_ahead_host::read_entry(directory& dir, directory_entry& entry) {
  const listing_step step = host.read_entry(dir, entry);
  if (step == listing_step::entry) ++walk.entries;
  return step;
}

int read_ahead_host::listing_error(directory& dir) {
  return host.listing_error(dir);
}

bool read_ahead_host::describe_entry(directory& dir, directory_entry& entry) {
  return host.describe_entry(dir, entry);
}

file_id read_ahead_host::directory_id(directory& dir) {
  return host.directory_id(dir);
}

void read_ahead_host::close_directory(directory* dir) {
  --open_directories;
  host.close_directory(dir);
}

int read_ahead_host::open_file(directory& dir, directory_entry& entry) {
  walk.position = 0;
  const std::int64_t number = ++walk.files;
  const int file = host.open_file(dir, entry);
  file_size = file >= 0 ? entry.size : 0;
  if (!started && file_size > 0 && number >= next_file_look) {
    next_file_look = number + files_between_looks;
    look_at_cache(file, 0, file_size);
  }
  return file;
}

long read_ahead_host::read_file(int file, unsigned char* to, std::size_t count) {
  const long got = host.read_file(file, to, count);
  if (got <= 0) return got;
  walk.position += static_cast<std::uint64_t>(got);
  bytes_read += static_cast<std::uint64_t>(got);
  // A look a piece further on, past what the host reads ahead of its own.
  const std::uint64_t further = walk.position + piece_size;
  if (!started && bytes_read >= next_byte_look && further < file_size) {
    next_byte_look = bytes_read + bytes_between_looks;
    look_at_cache(file, further, piece_size);
  }
  return got;
}

void read_ahead_host::close_file(int file) {
  host.close_file(file);
}

// Whatever stands on this host reads ahead through it already.
int read_ahead_host::read_ahead_threads() {
  return 0;
}

bool read_ahead_host::start_thread(std::vector<std::thread>& threads, std::function<void()> work) {
  return host.start_thread(threads, std::move(work));
}

fetch_result read_ahead_host::fetch_file(int file, std::uint64_t offset, std::uint64_t length) {
  return host.fetch_file(file, offset, length);
}

bool read_ahead_host::local_time(std::time_t moment, std::tm& local) {
  return host.local_time(moment, local);
}

// The archive to be replaced is left out by the walk under any name.
existing_output read_ahead_host::look_at_output() {
  const existing_output existing = host.look_at_output();
  if (existing.kind == output_kind::regular_file) own_files.push_back(existing.id);
  return existing;
}

created_file read_ahead_host::create_archive(aside_naming naming) {
  const created_file created = host.create_archive(naming);
  if (created.handle >= 0) own_files.push_back(created.id);
  return created;
}

int read_ahead_host::write_archive(int archive, const unsigned char* from, std::size_t count) {
  return host.write_archive(archive, from, count);
}

// The walk is over: there is nothing left to read ahead of.
int read_ahead_host::finish_archive(int archive) {
  stop_read_ahead();
  return host.finish_archive(archive);
}

void read_ahead_host::discard_archive(int archive) {
  stop_read_ahead();
  host.discard_archive(archive);
}

std::optional<file_id> read_ahead_host::program_id() {
  const std::optional<file_id> id = host.program_id();
  if (id) own_files.push_back(*id);
  return id;
}

bool read_ahead_host::console_is_terminal() {
  return host.console_is_terminal();
}

void read_ahead_host::write_console(std::string_view text) {
  host.write_console(text);
}

std::string read_ahead_host::error_text(int error) {
  return host.error_text(error);
}

}  // namespace kivpack
