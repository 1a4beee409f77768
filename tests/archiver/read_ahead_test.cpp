// The read-ahead changes nothing the walk does: the same archive and the
// same console, byte for byte, whatever it met in front of the walk.
#include "read_ahead.h"

#include "host_double.h"
#include "kiv_reader.h"
#include "test_tree.h"
#include "tree_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace fs = std::filesystem;

namespace kivpack {
namespace {

// A hang fails the test rather than holding the whole run.
struct hang_guard {
  hang_guard() { alarm(120); }
  ~hang_guard() { alarm(0); }
};

struct walk_result {
  std::string archive;
  std::string console;
  std::int64_t files = 0;
  std::int64_t directories = 0;
};

walk_result walk_through(host_double& host, const fs::path& root) {
  archive out(host, 1);
  console con(host);
  walk_state state{host, out, con, {}, std::nullopt, {}, 0, 0};
  write_archive_header(out);
  write_record_header(out, kiv::record_type::creator_note, "note");
  write_record_header(out, kiv::record_type::unpack_message, "UnKIVring files...");
  directory* start = host.open_directory(nullptr, root.string());
  if (start == nullptr) {
    ADD_FAILURE() << "cannot open " << root;
    return {};
  }
  const bool ok = walk_directory(state, *start, 1);
  host.close_directory(start);
  EXPECT_TRUE(ok && write_record_header(out, kiv::record_type::end) && flush_archive(out));
  return {host.archive, host.console, state.files_added, state.directories_added};
}

std::string pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

// Far more files than it takes to start the read-ahead, and among them
// everything that the walk treats in a way of its own.
void make_mixed_tree(const fs::path& root) {
  for (int n = 0; n < 40; ++n) write_file_bytes(root / ("top" + std::to_string(n)), pattern(n * 977, n));
  const fs::path many = root / "many";
  fs::create_directories(many / "deeper");
  for (int n = 0; n < 200; ++n) write_file_bytes(many / ("f" + std::to_string(n)), pattern(n * 131 % 9000, n));
  for (int n = 0; n < 20; ++n) write_file_bytes(many / "deeper" / ("g" + std::to_string(n)), pattern(20000 + n, n));
  write_file_bytes(many / "sparse.bin", "");
  fs::resize_file(many / "sparse.bin", 70u << 20);  // more than the bytes kept in flight
  make_fifo(many / "pipe");
  make_socket(many / "socket");
  fs::create_symlink(root / "nowhere", many / "dangling");
  fs::create_symlink("f1", many / "link.txt");
  fs::create_directory_symlink("..", many / "back");
  write_file_bytes(many / "OUTPUT.KIV", "left out");
  write_file_bytes(many / "kivpack.exe", "left out");
  write_file_bytes(many / "readonly", "read only");
  chmod((many / "readonly").c_str(), 0444);
  fs::create_directories(root / ".cache");
  for (int n = 0; n < 60; ++n) write_file_bytes(root / ".cache" / ("c" + std::to_string(n)), "left out");
}

TEST(ReadAhead, ArchiveAndConsoleAreTheSameWithAndWithoutIt) {
  hang_guard guard;
  temporary_directory tree;
  make_mixed_tree(tree.path);
  host_double alone;
  const walk_result expected = walk_through(alone, tree.path);
  ASSERT_EQ(read_kiv(expected.archive).fault, "");
  ASSERT_EQ(expected.files, 40 + 200 + 20 + 3);
  // The read-ahead runs beside the walk: each round meets it elsewhere.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    read_ahead_host ahead(posix_platform());
    host_double host(ahead);
    const walk_result result = walk_through(host, tree.path);
    EXPECT_TRUE(result.archive == expected.archive);  // too large to show
    EXPECT_EQ(result.console, expected.console);
    EXPECT_EQ(result.files, expected.files);
    EXPECT_EQ(result.directories, expected.directories);
    EXPECT_GT(ahead.files_fetched(), 0);
  }
}

TEST(ReadAhead, FilesThatVanishOrTurnIntoFifosInFrontOfTheWalkChangeNothing) {
  hang_guard guard;
  for (const bool reading_ahead : {false, true}) {
    SCOPED_TRACE(reading_ahead ? "with the read-ahead" : "without it");
    temporary_directory tree;
    for (int n = 0; n < 200; ++n) write_file_bytes(tree / ("f" + std::to_string(n)), pattern(3000, n));
    const std::vector<std::string> order = listing_order(tree.path);
    read_ahead_host ahead(posix_platform());
    host_double host(reading_ahead ? static_cast<platform&>(ahead) : posix_platform());
    // Once the read-ahead has started, files a little way in front of the
    // walk go, or give their names to FIFOs.
    host.before_open_file = [&](int number) {
      if (number != 50) return;
      for (int n = 60; n < 80; ++n) fs::remove(tree / order[n]);
      for (int n = 80; n < 90; ++n) {
        fs::remove(tree / order[n]);
        make_fifo(tree / order[n]);
      }
    };
    const walk_result result = walk_through(host, tree.path);
    std::vector<std::string> warnings;
    for (int n = 60; n < 90; ++n) warnings.push_back("WARNING! Cannot open file \"" + order[n] + "\"!");
    EXPECT_EQ(result.console, crlf_lines(warnings));
    EXPECT_EQ(result.files, 170);
    const kiv_archive archive = read_kiv(result.archive);
    EXPECT_EQ(archive.fault, "");
    EXPECT_EQ(archived_paths(archive).count(order[89]), 0u);
    EXPECT_EQ(archived_paths(archive).count(order[90]), 1u);
  }
}

TEST(ReadAhead, FetchingNeverWaitsOnNorReadsAnotherFileThanTheOneLookedAt) {
  struct change_case {
    const char* label;
    void (*change)(const fs::path&);
    bool fetched;
  };
  const change_case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"gone", [](const fs::path& file) { fs::remove(file); }, false},
      {"a FIFO in its place",
       [](const fs::path& file) {
         fs::remove(file);
         make_fifo(file);
       },
       false},
      {"another file in its place",
       [](const fs::path& file) {
         write_file_bytes(file.string() + ".new", "other");
         fs::rename(file.string() + ".new", file);
       },
       false},
  };
  hang_guard guard;
  platform& host = posix_platform();
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.label);
    temporary_directory tree;
    write_file_bytes(tree / "data", pattern(100000, 3));
    directory* dir = host.open_directory(nullptr, tree.path.string());
    ASSERT_NE(dir, nullptr);
    directory_entry entry;
    entry.name = "data";
    EXPECT_TRUE(host.look_at_file(*dir, entry));
    EXPECT_EQ(entry.kind, entry_kind::regular_file);
    EXPECT_EQ(entry.size, 100000u);
    c.change(tree / "data");
    EXPECT_EQ(host.fetch_file(*dir, entry, 0, entry.size), c.fetched);
    host.close_directory(dir);
  }
}

}  // namespace
}  // namespace kivpack
