// SPDX-License-Identifier: MIT
// The read-ahead changes nothing of a run: the same archive and the same
// console, byte for byte, whatever it met in front of the walk.
#include "read_ahead.h"

#include "event_wait.h"
#include "host_double.h"
#include "kiv_reader.h"
#include "run.h"
#include "test_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kivpack {
namespace {

// A hang fails the test rather than holding the whole run.
struct hang_guard {
  hang_guard() { alarm(120); }
  ~hang_guard() { alarm(0); }
};

// The real host as it would be on a cold cache, where nothing is found in
// memory and the read-ahead starts as soon as the walk has met enough
// files, or on a warm one, where everything is and it never starts: what
// the page cache really holds plays no part.
enum class cache_state { cold, warm };

struct cache_host final : platform {
  explicit cache_host(cache_state cache) : state(cache) {}

  platform& real = host_platform();
  cache_state state;
  int fetch_threads = 0;  // 0: as many as the real host gives
  // The names of the files that the read-ahead opened, off the walk's thread.
  std::thread::id walk_thread = std::this_thread::get_id();
  std::mutex opened_lock;
  std::vector<std::string> opened_ahead;

  opened_directory open_directory(directory* parent, const std::string& name) override {
    return real.open_directory(parent, name);
  }
  listing_step read_entry(directory& dir, directory_entry& entry) override { return real.read_entry(dir, entry); }
  int listing_error(directory& dir) override { return real.listing_error(dir); }
  bool describe_entry(directory& dir, directory_entry& entry) override { return real.describe_entry(dir, entry); }
  file_id directory_id(directory& dir) override { return real.directory_id(dir); }
  void close_directory(directory* dir) override { real.close_directory(dir); }
  int open_file(directory& dir, directory_entry& entry) override {
    if (std::this_thread::get_id() != walk_thread) {
      const std::lock_guard held(opened_lock);
      opened_ahead.push_back(entry.name);
    }
    return real.open_file(dir, entry);
  }
  long read_file(int file, unsigned char* to, std::size_t count) override { return real.read_file(file, to, count); }
  void close_file(int file) override { real.close_file(file); }
  int read_ahead_threads() override { return fetch_threads != 0 ? fetch_threads : real.read_ahead_threads(); }
  bool start_thread(std::vector<std::thread>& threads, std::function<void()> work) override {
    return real.start_thread(threads, std::move(work));
  }
  fetch_result fetch_file(int file, std::uint64_t offset, std::uint64_t length) override {
    if (state == cache_state::warm) return fetch_result::in_memory;
    return real.fetch_file(file, offset, length) == fetch_result::failed ? fetch_result::failed : fetch_result::asked;
  }
  bool local_time(std::time_t moment, std::tm& local) override { return real.local_time(moment, local); }
  existing_output look_at_output() override { return real.look_at_output(); }
  created_file create_archive(aside_naming naming) override { return real.create_archive(naming); }
  int write_archive(int archive, const unsigned char* from, std::size_t count) override {
    return real.write_archive(archive, from, count);
  }
  int finish_archive(int archive) override { return real.finish_archive(archive); }
  void discard_archive(int archive) override { real.discard_archive(archive); }
  std::optional<file_id> program_id() override { return real.program_id(); }
  bool console_is_terminal() override { return real.console_is_terminal(); }
  void write_console(std::string_view text) override { real.write_console(text); }
  std::string error_text(int error) override { return real.error_text(error); }
};

// What was opened in a few directories while it watched: their own opens
// and those of the names in them, as "directory/name".
struct open_watch {
  explicit open_watch(const std::vector<fs::path>& dirs) : handle(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(handle, 0);
    for (const fs::path& dir : dirs) watched[inotify_add_watch(handle, dir.c_str(), IN_OPEN)] = dir.filename();
  }
  ~open_watch() { close(handle); }

  std::set<std::string> opened() {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(handle, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        names.insert(watched[event->wd] + "/" + (event->len > 0 ? event->name : ""));
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

  int handle;
  std::map<int, std::string> watched;
};

// Holds the walk until the read-ahead, started, has looked at a file in
// front of it: on a loaded machine the walk could otherwise outrun it.
void let_the_read_ahead_in_front(const read_ahead_host& ahead) {
  ASSERT_TRUE(wait_until([&] { return ahead.files_looked_at() > 0; }, "the read-ahead to look at a file",
                         std::chrono::milliseconds(10)));
}

struct run_outcome {
  int status = -1;
  std::string console;
  std::string archive;
};

// A whole run in `tree`, which is made the current directory for it, with
// the archive and the console kept by `host`.
run_outcome run_in(const fs::path& tree, host_double& host, const run_settings& settings) {
  const int status = run_in_tree(tree, host, settings);
  return {status, host.console, host.archive};
}

// "f12" and the like, appended piece by piece: g++ 12 at -O3 sees a false
// overlap where a literal is joined to a temporary string.
std::string numbered(std::string_view stem, int n) {
  return std::string(stem).append(std::to_string(n));
}

// Far more files than it takes to start the read-ahead, and among them
// everything that the walk treats in a way of its own.
void make_mixed_tree(const fs::path& root) {
  for (int n = 0; n < 40; ++n) write_file_bytes(root / numbered("top file ", n), pattern(n * 977, n));
  const fs::path many = root / "many";
  fs::create_directories(many / "deeper");
  for (int n = 0; n < 200; ++n) write_file_bytes(many / numbered("f", n), pattern(n * 131 % 9000, n));
  for (int n = 0; n < 20; ++n) write_file_bytes(many / "deeper" / numbered("g", n), pattern(20000 + n, n));
  write_file_bytes(many / "sparse.bin", "");
  fs::resize_file(many / "sparse.bin", 70u << 20);  // more than the bytes kept in flight
  make_fifo(many / "pipe");
  make_socket(many / "socket");
  fs::create_symlink(root / "nowhere", many / "dangling");
  fs::create_symlink("f1", many / "link.txt");
  fs::create_directory_symlink("..", many / "back");
  write_file_bytes(many / "OUTPUT.KIV", "left out");
  write_file_bytes(many / "kivpack.exe", "left out");
  write_file_bytes(many / "a:b", "left out");
  write_file_bytes(many / "deeper" / "output.kiv.", "left out under short names");
  write_file_bytes(many / "readonly", "read only");
  chmod((many / "readonly").c_str(), 0444);
  fs::create_directories(root / ".cache");
  for (int n = 0; n < 60; ++n) write_file_bytes(root / ".cache" / numbered("c", n), "left out");
}

TEST(ReadAhead, ArchiveAndConsoleAreTheSameWithAndWithoutIt) {
  hang_guard guard;
  temporary_directory tree;
  make_mixed_tree(tree.path);
  // Listings taken by name are read whole in front of the walk, and must
  // still come in the walk's order.
  struct settings_case {
    const char* label;
    const char* lfn;
    const char* source_date_epoch;
  };
  const settings_case settings_cases[] = {{"long names", nullptr, nullptr},
                                          {"short names", "n", nullptr},
                                          {"long names by name", nullptr, "1000000000"},
                                          {"short names by name", "n", "1000000000"}};
  for (const settings_case& s : settings_cases) {
    SCOPED_TRACE(s.label);
    const run_settings settings = settings_from(s.lfn, s.source_date_epoch);
    const bool short_names = settings.short_names;
    host_double alone;
    const run_outcome expected = run_in(tree.path, alone, settings);
    ASSERT_EQ(expected.status, 0) << expected.console;
    ASSERT_EQ(read_kiv(expected.archive).fault, "");
    // The read-ahead runs beside the walk, so each cold round meets it
    // elsewhere; on a warm cache it never starts.
    struct round_case {
      const char* label;
      cache_state cache;
    };
    const round_case rounds[] = {{"cold 1", cache_state::cold},
                                 {"cold 2", cache_state::cold},
                                 {"cold 3", cache_state::cold},
                                 {"warm", cache_state::warm}};
    for (const round_case& r : rounds) {
      SCOPED_TRACE(r.label);
      const bool cold = r.cache == cache_state::cold;
      cache_host cache(r.cache);
      read_ahead_host ahead(cache, entry_order_of(settings));
      host_double host(ahead);
      host.before_open_file = [&](int number) {
        if (cold && number == 60) let_the_read_ahead_in_front(ahead);
      };
      open_watch watch({tree / ".cache", tree / "many", tree / "many" / "deeper"});
      const run_outcome result = run_in(tree.path, host, settings);
      // Nothing is opened that the walk leaves out, nor a FIFO or a socket.
      std::set<std::string> never = {"many/pipe", "many/socket", "many/dangling", "many/OUTPUT.KIV",
                                     "many/kivpack.exe"};
      never.insert(short_names ? "deeper/output.kiv." : "many/a:b");
      const std::set<std::string> opened = watch.opened();
      EXPECT_EQ(opened.count("many/f1"), 1u);
      for (const std::string& name : opened)
        EXPECT_TRUE(never.count(name) == 0 && name.rfind(".cache/", 0) != 0) << name << " was opened";
      EXPECT_EQ(result.status, expected.status);
      EXPECT_EQ(result.console, expected.console);
      EXPECT_TRUE(result.archive == expected.archive);  // too large to show
      EXPECT_EQ(ahead.files_looked_at() > 0, cold);
    }
  }
}

TEST(ReadAhead, FilesThatVanishOrTurnIntoFifosInFrontOfTheWalkChangeNothing) {
  hang_guard guard;
  for (const bool reading_ahead : {false, true}) {
    SCOPED_TRACE(reading_ahead ? "with the read-ahead" : "without it");
    temporary_directory tree;
    for (int n = 0; n < 200; ++n) write_file_bytes(tree / numbered("f", n), pattern(3000, n));
    const std::vector<std::string> order = listing_order(tree.path);
    cache_host cold(cache_state::cold);
    read_ahead_host ahead(cold, entry_order::as_listed);
    host_double host(reading_ahead ? static_cast<platform&>(ahead) : host_platform());
    // Once the read-ahead has started, files a little way in front of the
    // walk go, or give their names to FIFOs.
    host.before_open_file = [&](int number) {
      if (number != 50) return;
      for (int n = 60; n < 80; ++n) fs::remove(tree / order[n]);
      for (int n = 80; n < 90; ++n) {
        fs::remove(tree / order[n]);
        make_fifo(tree / order[n]);
      }
      // The walk, fast on files just written, waits for the read-ahead to
      // get in front of it and meet them.
      if (reading_ahead) let_the_read_ahead_in_front(ahead);
    };
    const run_outcome result = run_in(tree.path, host, {});
    EXPECT_EQ(ahead.files_looked_at() > 0, reading_ahead);
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = {"Adding current directory..."};
    for (int n = 60; n < 90; ++n) lines.push_back("WARNING! Cannot open file \"" + order[n] + "\"!");
    lines.push_back("170 files added, 0 directories added, total 170 entries.");
    EXPECT_EQ(result.console, first_line(result.console) + "\r\n" + crlf_lines(lines));
    const kiv_archive archive = read_kiv(result.archive);
    EXPECT_EQ(archive.fault, "");
    EXPECT_EQ(archived_paths(archive).count(order[89]), 0u);
    EXPECT_EQ(archived_paths(archive).count(order[90]), 1u);
  }
}

// Where the walk takes listings by name, so does the read-ahead: with one
// thread to fetch, it opens files in the order it lists them.
TEST(ReadAhead, ListsInFrontByNameWhenTheWalkDoes) {
  hang_guard guard;
  temporary_directory tree;
  for (int n = 0; n < 300; ++n) write_file_bytes(tree / numbered("f", n), pattern(3000, n));
  std::vector<std::string> by_name = listing_order(tree.path);
  std::sort(by_name.begin(), by_name.end());
  if (listing_order(tree.path) == by_name) GTEST_SKIP() << "this file system lists by name already";
  cache_host cold(cache_state::cold);
  cold.fetch_threads = 1;
  read_ahead_host ahead(cold, entry_order::by_name);
  host_double host(ahead);
  host.before_open_file = [&](int number) {
    if (number == 60) let_the_read_ahead_in_front(ahead);
  };
  const run_outcome result = run_in(tree.path, host, settings_from(nullptr, "1000000000"));
  EXPECT_EQ(result.status, 0);
  const std::lock_guard held(cold.opened_lock);
  EXPECT_FALSE(cold.opened_ahead.empty());
  EXPECT_TRUE(std::is_sorted(cold.opened_ahead.begin(), cold.opened_ahead.end()));
}

// What is in memory already is not asked for again: on a warm cache the
// read-ahead finds so and steps back.
TEST(ReadAhead, FetchingAsksOnlyForWhatIsNotInMemory) {
  platform& host = host_platform();
  temporary_directory tree;
  write_file_bytes(tree / "data", pattern(100000, 3));
  const opened_directory opened = host.open_directory(nullptr, tree.path.string());
  ASSERT_NE(opened.dir, nullptr);
  directory_entry entry;
  entry.name = "data";
  const int file = host.open_file(*opened.dir, entry);
  ASSERT_GE(file, 0);
  EXPECT_EQ(host.fetch_file(file, 0, entry.size), fetch_result::in_memory) << "just written";
  // Only pages that are on the disk can be dropped, and the file system
  // may hold on to them a while after they were written back.
  ASSERT_EQ(fsync(file), 0);
  fetch_result dropped = fetch_result::in_memory;
  for (int attempt = 0; attempt < 50 && dropped == fetch_result::in_memory; ++attempt) {
    ASSERT_EQ(posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED), 0);
    dropped = host.fetch_file(file, 0, entry.size);
    if (dropped == fetch_result::in_memory) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(dropped, fetch_result::asked) << "dropped from memory";
  host.close_file(file);
  host.close_directory(opened.dir);
}

}  // namespace
}  // namespace kivpack
