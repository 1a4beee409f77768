// SPDX-License-Identifier: MIT
// The limit for vosket's benchmark: the same job done the fastest simple way,
// for the benchmark's inputs only. It takes lines
// ended by CR LF (the inputs hold no NUL, no lone CR or LF and no end-of-file
// mark), tests names against the ignore entries through a table of their
// first two bytes, and reads and writes in blocks of 1 MiB. Nothing is
// checked that the benchmark cannot meet: a missing or unreadable input
// simply ends the run with status 1.
//
// Usage: vosket_limit [512]. With 512, ALLEGRO.EXP is written in the blocks
// of 512 bytes that vosket must keep (they decide what a failed run leaves
// in it); the rest still goes in blocks of 1 MiB.
//
// Build: c++ -O2 -std=c++20 -o vosket_limit bench/vosket_limit.cpp

#include <fcntl.h>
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
  if (file < 0) _exit(1);
  std::string bytes;
  char part[1 << 16];
  for (ssize_t got; (got = read(file, part, sizeof part)) > 0;) bytes.append(part, static_cast<std::size_t>(got));
  close(file);
  return bytes;
}

// Bytes for a file, written out a block at a time: whole blocks of `size`
// bytes, and what is left at the end.
struct sink {
  int file;
  std::size_t size;
  std::string bytes;
  explicit sink(int to, std::size_t block_size = block) : file(to), size(block_size) { bytes.reserve(size); }
  void put(std::string_view part) {
    while (bytes.size() + part.size() > size) {
      const std::size_t room = size - bytes.size();
      bytes += part.substr(0, room);
      part.remove_prefix(room);
      flush();
    }
    bytes += part;
  }
  void flush() {
    for (std::string_view rest = bytes; !rest.empty();) {
      const ssize_t written = write(file, rest.data(), rest.size());
      if (written <= 0) _exit(1);
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    bytes.clear();
  }
};

// The lines of a file, read a block at a time.
struct line_source {
  int file;
  std::string bytes;
  std::size_t next = 0;
  bool ended = false;
  explicit line_source(const char* name) : file(open(name, O_RDONLY)) {
    if (file < 0) _exit(1);
  }
  bool next_line(std::string_view& line) {
    for (;;) {
      const std::size_t end = bytes.find("\r\n", next);
      if (end != std::string::npos) {
        line = std::string_view(bytes).substr(next, end - next);
        next = end + 2;
        return true;
      }
      if (ended) {
        line = std::string_view(bytes).substr(next);
        next = bytes.size();
        return !line.empty();
      }
      bytes.erase(0, next);
      next = 0;
      const std::size_t kept = bytes.size();
      bytes.resize(kept + block);
      const ssize_t got = read(file, bytes.data() + kept, block);
      bytes.resize(kept + static_cast<std::size_t>(got > 0 ? got : 0));
      ended = got <= 0;
    }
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
    static const std::string spaces(80, ' ');
    while (count > 0) {
      if (!fits(2)) line_end();
      const std::size_t pairs = std::min(count, (80 - static_cast<std::size_t>(column - 1)) / 2);
      out.put(std::string_view(spaces).substr(0, 2 * pairs));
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
  out.line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  line_source definitions("ALLEGRO.DEF");
  const int exported = open("ALLEGRO.EXP", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (exported < 0) _exit(1);
  sink list(exported, list_block);
  list.put("/* Automatically generated by VOSKET on " + stamp("%m-%d-%Y") + " (MM-DD-YY)\r\n   at " +
           stamp("%H:%M:%S") + " */\r\n\r\n");
  std::string_view name;
  for (int skipped = 0; skipped < 3; ++skipped) definitions.next_line(name);
  std::size_t shown = 0;
  while (definitions.next_line(name)) {
    const std::size_t start = name.find_first_not_of(' ');
    name = start == std::string_view::npos ? std::string_view() : name.substr(start);
    name = name.substr(0, name.find(' '));
    if (is_ignored(entries, name)) continue;
    out.blanks(shown);
    out.text("   ");
    out.text(name);
    shown = name.size();
    list.put("LIBEXPORT(");
    list.put(name);
    list.put(")\r\n");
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
