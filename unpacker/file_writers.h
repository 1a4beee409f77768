// SPDX-License-Identifier: MIT
// The threads that make files while the reader goes on through the archive.
// The reader gathers the files of one directory, as they come, into a batch
// with a copy of their contents and hands it over; each batch is made by
// one writer, its files in their order, and batches of different
// directories side by side. The reader alone tells of what became of them,
// in the archive's order: what a writer would say, and what the console
// said meanwhile, waits until every file before it has been told of. What
// is in flight is bounded, so memory does not grow with the archive.
//
// A batch holds the handle of its directory; the reader closes a directory
// that it leaves only once no batch holds it. Two operations on one name
// never run side by side: before the reader makes an entry itself, and
// before it hands over a file whose name a batch in flight holds, it waits
// for that batch (names compared with A to Z as a to z, as a file system
// that ignores case would).
#pragma once

#include "archive_reader.h"
#include "console.h"
#include "file_making.h"
#include "platform.h"
#include "tree_position.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kivunpack {

// The most threads that write; more would only wait on each other.
inline constexpr unsigned most_writers = 8;
// Files larger than this are made by the reader, from its buffer, as they are
// read: copying them would cost more than a writer saves.
inline constexpr std::uint32_t largest_handed_file = std::uint32_t{1} << 20;

struct handed_file {
  std::string name;  // as the archive gives it, for what is said of it
  std::string disk;  // the name in the target
  std::uint8_t attribute = 0;
  std::optional<std::time_t> modified;
  std::size_t from = 0;  // its contents in the batch's bytes
  std::size_t size = 0;
  damage ending;  // the damage that cut its contents short
  std::uint64_t key = 0;
  bool whole = false;             // set by the writer
  std::vector<std::string> said;  // set by the writer
};

struct file_batch {
  int dir = -1;
  tree_position where;
  std::vector<handed_file> files;
  std::vector<unsigned char> bytes;
  held_output said_after;  // what the console said after these files
  std::size_t cost = 0;
  std::size_t said_counted = 0;  // of said_after, once it stopped growing
  bool done = false;             // under the writers' lock, its bytes let go
};

struct file_writers {
  file_writers(console& con_, const making_rules& rules_);
  ~file_writers();

  console& con;
  platform& host;
  making_rules rules;
  std::vector<std::thread> threads;

  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable work_done;
  // Handed over and not yet told of, in the archive's order; the first
  // `taken` have a writer.
  std::deque<std::unique_ptr<file_batch>> in_flight;
  std::size_t taken = 0;
  bool stopping = false;
  std::size_t cost_pending = 0;  // of the batches no writer is done with

  // The reader's own, untouched by the writers.
  std::unique_ptr<file_batch> filling;
  std::size_t said_in_flight = 0;  // held for batches told of later
  std::size_t files_in_flight = 0;
  std::unordered_map<std::uint64_t, unsigned> names_in_flight;
  std::unordered_map<int, unsigned> directories_in_flight;
  std::vector<int> closing_later;
  std::uint64_t files_made = 0;
  bool all_made = true;
};

// Starts up to `count` writers; false when none could start, and the
// reader makes every file itself.
bool start_writers(file_writers& writers, unsigned count);

// The key of the name `name` in the directory at `at`.
std::uint64_t name_key(const tree_position& at, std::string_view name);

// Hands over what the reader gathered, and waits for every batch in flight
// that holds `key`: the reader is to make an entry of that name itself.
void clear_the_way(file_writers& writers, std::uint64_t key);

// Adds a file of the directory `dir` at `at`, its contents read from the
// archive into the batch; `disk` is its name in the target.
void hand_file(file_writers& writers, archive_reader& reader, int dir, const tree_position& at, const record& entry,
               const std::string& disk, std::optional<std::time_t> modified);

// Waits for the oldest batches while what is in flight, with what is held,
// is over its bound.
void keep_pace(file_writers& writers);

// Closes a directory the reader has left, now or once no batch holds it.
void close_directory_after_writers(file_writers& writers, int dir);

// Hands over the rest, waits for every batch and tells of them all.
void finish_writers(file_writers& writers);

}  // namespace kivunpack
