// SPDX-License-Identifier: MIT
#include "file_writers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kivunpack {
namespace {

// A batch of this much keeps a writer busy for a while without holding up
// the others; the bound on what is in flight keeps the peak memory flat.
constexpr std::size_t batch_bytes = std::size_t{1} << 20;
constexpr std::size_t batch_files = 1024;
constexpr std::size_t most_in_flight = std::size_t{8} << 20;
constexpr std::size_t most_files_in_flight = 16384;
constexpr std::size_t cost_of_a_file = sizeof(handed_file) + 64;

void make_batch(file_writers& writers, file_batch& batch) {
  for (handed_file& handed : batch.files) {
    const file_to_make file{batch.dir, &handed.disk, handed.attribute, handed.modified};
    file_in_making making = start_file(writers.host, writers.rules, file);
    if (making.file.handle >= 0) {
      if (handed.size > 0) write_piece(writers.host, making, {batch.bytes.data() + handed.from, handed.size});
      handed.whole = end_file(writers.host, writers.rules, file, making, handed.ending);
    }
    handed.said = std::move(making.said);
  }
}

void run_writer(file_writers& writers) {
  writers.host.enter_writer_thread();
  std::unique_lock<std::mutex> held(writers.lock);
  for (;;) {
    writers.work_ready.wait(held, [&] { return writers.stopping || writers.taken < writers.in_flight.size(); });
    if (writers.taken == writers.in_flight.size()) return;
    file_batch& batch = *writers.in_flight[writers.taken++];
    held.unlock();
    make_batch(writers, batch);
    // Its contents are written: their room is free before it is told of.
    std::vector<unsigned char>().swap(batch.bytes);
    held.lock();
    batch.done = true;
    writers.cost_pending -= batch.cost;
    writers.work_done.notify_one();
  }
}

void hand_over(file_writers& writers) {
  if (!writers.filling) return;
  for (const handed_file& handed : writers.filling->files) ++writers.names_in_flight[handed.key];
  ++writers.directories_in_flight[writers.filling->dir];
  writers.files_in_flight += writers.filling->files.size();
  {
    const std::lock_guard<std::mutex> held(writers.lock);
    writers.cost_pending += writers.filling->cost;
    writers.in_flight.push_back(std::move(writers.filling));
  }
  writers.work_ready.notify_one();
}

void forget_batch(file_writers& writers, const file_batch& batch) {
  for (const handed_file& handed : batch.files) {
    const auto name = writers.names_in_flight.find(handed.key);
    if (--name->second == 0) writers.names_in_flight.erase(name);
  }
  const auto dir = writers.directories_in_flight.find(batch.dir);
  if (--dir->second > 0) return;
  writers.directories_in_flight.erase(dir);
  const auto closing = std::find(writers.closing_later.begin(), writers.closing_later.end(), batch.dir);
  if (closing == writers.closing_later.end()) return;
  writers.host.close_directory(batch.dir);
  writers.closing_later.erase(closing);
}

void tell_of(file_writers& writers, file_batch& batch) {
  for (const handed_file& handed : batch.files) {
    for (const std::string& what : handed.said) print_entry_warning(writers.con, batch.where, handed.name, false, what);
    if (!handed.said.empty()) writers.all_made = false;
    if (handed.whole) ++writers.files_made;
  }
  write_held(writers.con, batch.said_after);
}

// Waits for the first batch in flight, tells of it and lets it go.
void retire_first(file_writers& writers) {
  std::unique_ptr<file_batch> batch;
  {
    std::unique_lock<std::mutex> held(writers.lock);
    writers.work_done.wait(held, [&] { return writers.in_flight.front()->done; });
    batch = std::move(writers.in_flight.front());
    writers.in_flight.pop_front();
    --writers.taken;
  }
  held_output* const holding = writers.con.held;
  writers.con.held = nullptr;
  tell_of(writers, *batch);
  // What is said from now on waits only for the batches still in flight.
  writers.con.held = holding == &batch->said_after ? nullptr : holding;
  writers.said_in_flight -= batch->said_counted;
  writers.files_in_flight -= batch->files.size();
  forget_batch(writers, *batch);
}

bool first_is_done(file_writers& writers) {
  const std::lock_guard<std::mutex> held(writers.lock);
  return !writers.in_flight.empty() && writers.in_flight.front()->done;
}

std::size_t held_size(const file_writers& writers) {
  return writers.con.held != nullptr ? writers.con.held->size : 0;
}

// Tells of the batches made so far, up to the first that is not, and makes
// room for `coming` more: contents wait for a writer to be done with them,
// files and what is held for the batches before them to be told of.
void make_room(file_writers& writers, std::size_t coming) {
  for (;;) {
    while (first_is_done(writers)) retire_first(writers);
    std::unique_lock<std::mutex> held(writers.lock);
    if (writers.in_flight.empty()) return;
    if (writers.in_flight.front()->done) continue;
    const std::size_t said = writers.said_in_flight + held_size(writers);
    if (writers.cost_pending + said + coming <= most_in_flight && writers.files_in_flight < most_files_in_flight)
      return;
    writers.work_done.wait(held);
  }
}

void start_batch(file_writers& writers, int dir, const tree_position& at) {
  // What was said after the last batch is counted once it stops growing.
  if (writers.con.held != nullptr) {
    writers.said_in_flight += writers.con.held->size;
    writers.in_flight.back()->said_counted = writers.con.held->size;
  }
  writers.filling = std::make_unique<file_batch>();
  writers.filling->dir = dir;
  writers.filling->where = at;
  writers.filling->cost = at.path.size();
  writers.con.held = &writers.filling->said_after;
}

}  // namespace

file_writers::file_writers(console& con_, const making_rules& rules_) : con(con_), host(con_.host), rules(rules_) {}

file_writers::~file_writers() {
  {
    const std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
  con.held = nullptr;
}

bool start_writers(file_writers& writers, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      writers.threads.emplace_back([&writers] { run_writer(writers); });
    } catch (const std::system_error&) {
      break;  // those that started do the work
    }
  }
  return !writers.threads.empty();
}

std::uint64_t name_key(const tree_position& at, std::string_view name) {
  std::uint64_t key = 0xcbf29ce484222325u;
  const auto add = [&](std::string_view text) {
    for (const char c : text) {
      key ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      key *= 0x100000001b3u;
    }
  };
  add(at.path);
  add(name);
  return key;
}

void clear_the_way(file_writers& writers, std::uint64_t key) {
  hand_over(writers);
  make_room(writers, 0);
  while (writers.names_in_flight.contains(key)) retire_first(writers);
}

void hand_file(file_writers& writers, archive_reader& reader, int dir, const tree_position& at, const record& entry,
               const std::string& disk, std::optional<std::time_t> modified) {
  const std::size_t cost = cost_of_a_file + entry.size + entry.name.size() + disk.size();
  const std::uint64_t key = name_key(at, entry.name);
  const file_batch* open = writers.filling.get();
  if (open != nullptr &&
      (open->dir != dir || !open->said_after.pieces.empty() || open->bytes.size() + entry.size > batch_bytes ||
       open->files.size() >= batch_files || writers.names_in_flight.contains(key)))
    hand_over(writers);
  if (!writers.filling) {
    make_room(writers, cost + at.path.size());
    while (writers.names_in_flight.contains(key)) retire_first(writers);
    start_batch(writers, dir, at);
  }
  file_batch& batch = *writers.filling;
  handed_file& handed = batch.files.emplace_back();
  handed.name = entry.name;
  handed.disk = disk;
  handed.attribute = entry.attribute;
  handed.modified = modified;
  handed.key = key;
  handed.from = batch.bytes.size();
  for (auto piece = read_contents(reader); !piece.empty(); piece = read_contents(reader))
    batch.bytes.insert(batch.bytes.end(), piece.begin(), piece.end());
  handed.size = batch.bytes.size() - handed.from;
  handed.ending = reader.fault;
  batch.cost += cost;
}

void close_directory_after_writers(file_writers& writers, int dir) {
  if (writers.filling && writers.filling->dir == dir) hand_over(writers);
  if (writers.directories_in_flight.contains(dir)) {
    writers.closing_later.push_back(dir);
  } else {
    writers.host.close_directory(dir);
  }
}

void keep_pace(file_writers& writers) {
  make_room(writers, 0);
}

void finish_writers(file_writers& writers) {
  hand_over(writers);
  while (!writers.in_flight.empty()) retire_first(writers);
  writers.con.held = nullptr;
}

}  // namespace kivunpack
