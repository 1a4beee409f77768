// SPDX-License-Identifier: MIT
// The limit for vosket's benchmark: the same job done the fastest simple way,
// for the benchmark's inputs only. It reads each input whole (the definition
// file mapped), takes lines ended by CR LF (the inputs hold no NUL, no lone
// CR or LF and no end-of-file mark) by memchr, tests names against the
// ignore entries through a table of their first two bytes (by memchr alone
// where every entry begins with one byte), and gathers its output in buffers
// of 1 MiB. Nothing is checked that the benchmark cannot meet: a missing or
// unreadable input simply ends the run with status 1.
//
// Usage: vosket_limit [512]. With 512, ALLEGRO.EXP is written in the blocks
// of 512 bytes that vosket must keep (they decide what a failed run leaves
// in it); the rest still goes in blocks of 1 MiB.
//
// Build: c++ -O2 -std=c++20 -o vosket_limit bench/vosket_limit.cpp

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t block = 1 << 20;

std::string read_whole(const char* name) {
  const int file = open(name, O_RDONLY);
  struct stat status {};
  if (file < 0 || fstat(file, &status) != 0) _exit(1);
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t got = 0;
  for (ssize_t part; got < bytes.size() && (part = read(file, bytes.data() + got, bytes.size() - got)) > 0;)
    got += static_cast<std::size_t>(part);
  bytes.resize(got);
  close(file);
  return bytes;
}

// A file's bytes mapped whole and read in at once, for the definition file.
std::string_view map_whole(const char* name) {
  const int file = open(name, O_RDONLY);
  struct stat status {};
  if (file < 0 || fstat(file, &status) != 0) _exit(1);
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) return {};
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
  if (bytes == MAP_FAILED) _exit(1);
  close(file);
  return {static_cast<const char*>(bytes), size};
}

// Bytes for a file, gathered in a buffer of 1 MiB and written out in writes
// of `size` bytes: whole ones while the run goes on, the rest at the end.
struct sink {
  int file;
  std::size_t size;
  std::vector<char> bytes = std::vector<char>(2 * block);
  std::size_t used = 0;
  explicit sink(int to, std::size_t block_size = block) : file(to), size(block_size) {}
  // Room for `count` more bytes, which the caller puts there.
  char* room(std::size_t count) {
    if (used + count > block) write_whole_blocks();
    if (used + count > bytes.size()) bytes.resize(used + count);
    return bytes.data() + used;
  }
  void put(std::string_view part) {
    std::memcpy(room(part.size()), part.data(), part.size());
    used += part.size();
  }
  void write_out(std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      const ssize_t written = write(file, bytes.data() + done, std::min(size, count - done));
      if (written <= 0) _exit(1);
      done += static_cast<std::size_t>(written);
    }
  }
  void write_whole_blocks() {
    const std::size_t whole = used / size * size;
    write_out(whole);
    std::memmove(bytes.data(), bytes.data() + whole, used - whole);
    used -= whole;
  }
  void flush() {
    write_out(used);
    used = 0;
  }
};

// The lines of a file held whole, each ended by CR LF but perhaps the last.
struct line_source {
  const char* next;
  const char* end;
  explicit line_source(std::string_view bytes) : next(bytes.data()), end(bytes.data() + bytes.size()) {}
  bool next_line(std::string_view& line) {
    if (next == end) return false;
    const char* cr = static_cast<const char*>(std::memchr(next, '\r', static_cast<std::size_t>(end - next)));
    if (cr == nullptr) {
      line = std::string_view(next, static_cast<std::size_t>(end - next));
      next = end;
      return true;
    }
    line = std::string_view(next, static_cast<std::size_t>(cr - next));
    next = cr + 2 <= end ? cr + 2 : end;
    return true;
  }
};

std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    lines.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

// Entries of two bytes or more by their first two bytes: a small table of
// bucket numbers, so that a byte pair no entry starts with costs one look.
struct ignore_entries {
  bool empty_entry = false;
  int sole_first_byte = -1;  // the byte that every entry begins with, if one does
  bool single[256] = {};
  std::uint8_t bucket_of_pair[65536] = {};  // 0: no entry starts with the pair
  std::vector<std::vector<std::string_view>> buckets = std::vector<std::vector<std::string_view>>(1);
};

// An entry occurs at the start of text; four bytes are compared at once first.
bool starts_with_entry(std::string_view text, std::string_view entry) {
  if (text.size() < entry.size()) return false;
  if (entry.size() >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, text.data(), 4);
    std::memcpy(&b, entry.data(), 4);
    if (a != b) return false;
  }
  return std::memcmp(text.data(), entry.data(), entry.size()) == 0;
}

std::size_t pair_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
}

bool is_ignored(const ignore_entries& entries, std::string_view name) {
  if (name.empty()) return false;
  if (entries.empty_entry) return true;
  if (entries.sole_first_byte >= 0 && std::memchr(name.data(), entries.sole_first_byte, name.size()) == nullptr)
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (entries.single[static_cast<unsigned char>(name[i])]) return true;
    if (i + 1 == name.size()) break;
    const std::uint8_t bucket = entries.bucket_of_pair[pair_at(name, i)];
    if (bucket == 0) continue;
    for (std::string_view entry : entries.buckets[bucket]) {
      if (starts_with_entry(name.substr(i), entry)) return true;
    }
  }
  return false;
}

// Standard output as a redirected vosket writes it: 80 columns, an 8-bit
// stream column, and a line end before a text that does not fit.
struct stream {
  sink out{STDOUT_FILENO};
  std::uint8_t column = 1;

  bool fits(std::size_t length) const {
    const auto used = static_cast<std::uint8_t>(column - 1);
    return used <= 80 && length <= static_cast<std::size_t>(80 - used);
  }
  void text(std::string_view part) {
    if (!fits(part.size()) && column != 1) line_end();
    out.put(part);
    column = static_cast<std::uint8_t>(column + part.size());
  }
  // Two spaces `count` times over, as many to a line as fit.
  void blanks(std::size_t count) {
    while (count > 0) {
      if (!fits(2)) line_end();
      const std::size_t pairs = std::min(count, (80 - static_cast<std::size_t>(column - 1)) / 2);
      std::memset(out.room(2 * pairs), ' ', 2 * pairs);
      out.used += 2 * pairs;
      column = static_cast<std::uint8_t>(column + 2 * pairs);
      count -= pairs;
    }
  }
  void line(std::string_view part) {
    text(part);
    line_end();
  }
  void line_end() {
    out.put("\r\n");
    column = 1;
  }
};

std::string stamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  return {text, std::strftime(text, sizeof text, format, &local)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t list_block = argc > 1 && std::string_view(argv[1]) == "512" ? 512 : block;
  stream out;
  out.line("Vosket 1.0");
  out.line("The export list generator for the Allegro library");
  out.line("");
  out.line("Reading IGNORE.TXT...");
  const std::string ignore_bytes = read_whole("IGNORE.TXT");
  ignore_entries entries;
  for (std::string_view entry : lines_of(ignore_bytes)) {
    if (entry.empty()) entries.empty_entry = true;
    if (entry.size() == 1) entries.single[static_cast<unsigned char>(entry[0])] = true;
    if (entry.size() < 2) continue;
    std::uint8_t& bucket = entries.bucket_of_pair[pair_at(entry, 0)];
    if (bucket == 0) {
      bucket = static_cast<std::uint8_t>(entries.buckets.size());
      entries.buckets.emplace_back();
    }
    entries.buckets[bucket].push_back(entry);
  }
  const std::vector<std::string_view> all_entries = lines_of(ignore_bytes);
  if (!all_entries.empty() && std::all_of(all_entries.begin(), all_entries.end(), [&](std::string_view entry) {
        return !entry.empty() && entry[0] == all_entries[0][0];
      }))
    entries.sole_first_byte = static_cast<unsigned char>(all_entries[0][0]);
  out.line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  line_source definitions(map_whole("ALLEGRO.DEF"));
  const int exported = open("ALLEGRO.EXP", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (exported < 0) _exit(1);
  sink list(exported, list_block);
  list.put("/* Automatically generated by VOSKET on " + stamp("%m-%d-%Y") + " (MM-DD-YY)\r\n   at " +
           stamp("%H:%M:%S") + " */\r\n\r\n");
  std::string_view name;
  for (int skipped = 0; skipped < 3; ++skipped) definitions.next_line(name);
  std::size_t shown = 0;
  while (definitions.next_line(name)) {
    std::size_t start = 0;
    while (start < name.size() && name[start] == ' ') ++start;
    name.remove_prefix(start);
    if (const void* space = std::memchr(name.data(), ' ', name.size()))
      name = name.substr(0, static_cast<std::size_t>(static_cast<const char*>(space) - name.data()));
    if (is_ignored(entries, name)) continue;
    out.blanks(shown);
    out.text("   ");
    out.text(name);
    shown = name.size();
    char* line = list.room(name.size() + 13);
    std::memcpy(line, "LIBEXPORT(", 10);
    std::memcpy(line + 10, name.data(), name.size());
    std::memcpy(line + 10 + name.size(), ")\r\n", 3);
    list.used += name.size() + 13;
  }
  const std::string additions = read_whole("ADD.TXT");
  for (std::string_view line : lines_of(additions)) {
    if (line.starts_with(';')) continue;
    list.put("LIBEXPORT(");
    list.put(line);
    list.put(")\r\n");
  }
  list.put("/* Generation finished on " + stamp("%m-%d-%Y") + " (MM-DD-YY) at " + stamp("%H:%M:%S") + " */\r\n");
  list.flush();
  if (close(exported) != 0) _exit(1);
  out.out.flush();
}
