// SPDX-License-Identifier: MIT
// kivunpack's archive reader on any bytes, in every mode a user can ask
// for: the first byte picks -t, -l, extraction or extraction with -o, and
// how many bytes each read of the archive gives; the rest is the archive.
// Extraction goes into a scratch target that holds an old file and links
// planted towards a directory beside it. What must hold for every input:
// nothing outside the target changes, no aside file of -o is left, and
// what is printed holds no byte that a terminal could act on.
#include "forwarding_host.h"
#include "run.h"
#include "temporary_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "archive_reader_fuzz: %s\n", what);
  std::abort();
}

// Serves the archive from memory as standard input, in reads of a size the
// input chose, and notes every aside name that -o was given.
struct memory_archive_host final : forwarding_host {
  std::string_view archive;
  std::size_t read_size = 1;
  std::set<std::string> asides;

  kivunpack::opened open_archive(const std::string&) override { return {0, 0}; }
  long read_archive(int, unsigned char* to, std::size_t count) override {
    const std::size_t given = std::min({count, read_size, archive.size()});
    std::copy_n(archive.data(), given, to);
    archive.remove_prefix(given);
    return static_cast<long>(given);
  }
  void close_archive(int) override {}
  kivunpack::opened create_aside_file(int dir, std::string& name) override {
    const kivunpack::opened made = real.create_aside_file(dir, name);
    asides.insert(name);
    return made;
  }
};

// The scratch directory: the target, with an old file and links planted
// towards "outside", and "outside" with one file that must stay.
struct scratch {
  temporary_directory dir;
  fs::path target = dir / "target";
  fs::path outside = dir / "outside";

  scratch() {
    fs::create_directory(outside);
    write(outside / "secret", "secret");
    plant();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fclose(file) == 0,
          "the scratch directory cannot be written");
  }
  void plant() {
    fs::remove_all(target);
    fs::create_directory(target);
    write(target / "OLD.TXT", "old");
    fs::create_directory_symlink("../outside", target / "LINK");
    fs::create_symlink("../outside/secret", target / "SECRET");
  }
  void check_outside() const {
    std::vector<fs::path> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) beside.push_back(entry.path());
    check(beside.size() == 2, "something was made beside the target");
    std::vector<fs::path> held;
    for (const fs::directory_entry& entry : fs::directory_iterator(outside)) held.push_back(entry.path());
    check(held.size() == 1 && fs::file_size(outside / "secret") == 6, "the directory beside the target changed");
  }
};

void check_printable(std::string_view shown) {
  // The fuzzer runs in the "C" locale, where only ASCII prints.
  for (const char c : shown) check((c >= ' ' && c < 0x7F) || c == '\n', "a byte that is not printable was printed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static scratch place;
  if (size == 0) return 0;
  memory_archive_host host;
  host.archive = {reinterpret_cast<const char*>(data) + 1, size - 1};
  host.read_size = std::size_t{1} << (data[0] >> 4);  // 1 byte to 32 KiB
  const std::string target = place.target.string();
  std::vector<std::string_view> arguments;
  switch (data[0] & 3) {
    case 0:
      arguments = {"-t", "-"};
      break;
    case 1:
      arguments = {"-l", "-"};
      break;
    case 2:
      arguments = {"-d", target, "-"};
      break;
    default:
      arguments = {"-o", "-d", target, "-"};
  }
  // Only extraction writes: the other modes leave the target as it was.
  const bool extracting = (data[0] & 2) != 0;
  if (extracting) place.plant();
  const int status = kivunpack::run_kivunpack(host, arguments);
  check(status == 0 || status == 1, "a usage error for a usable command line");
  check_printable(host.output);
  check_printable(host.errors);
  place.check_outside();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(place.target)) {
    check(!host.asides.contains(entry.path().filename().string()), "an aside file was left");
    if (entry.is_symlink())
      check(entry.path().filename() == "LINK" || entry.path().filename() == "SECRET", "a link was made");
  }
  return 0;
}
