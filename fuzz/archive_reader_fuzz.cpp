// SPDX-License-Identifier: MIT
// kivunpack's archive reader on any bytes. The first byte picks how many
// bytes each read of the archive gives, a mode (-t, extraction, extraction
// with -o, -1 and -0, -p, extraction with -q -n -L, or extraction and then
// --compare) and a locale (C or C.UTF-8) for it; the rest is the archive.
// What must hold for every input:
// - the reader gives the records, the verdict (whole or damaged) and the
//   offset of the first damage that a plain decoder of the format's table,
//   written here apart from the reader, gives;
// - every line of -l, in the C locale and in C.UTF-8, decodes back to the
//   bytes of its entry's path, shows nothing that does not print, and holds
//   the mark of a skipped entry only in its column;
// - extraction with two writers says and makes exactly what it does with
//   one, also where the archive is a file in which unread contents are
//   seeked over;
// - in the chosen mode, damage is reported at the decoder's offset, nothing
//   outside the target changes, no aside file of -o is left, no link is
//   made, and every file in the target holds the whole contents of a record
//   of its path (under -L, of its path in lower case): nothing is left
//   shorter than its record says;
// - -0, -1 and -p give exactly the paths and the contents of the records
//   that extraction makes of what the patterns choose, by the rules for
//   names, depth and patterns written here apart, status and warnings
//   included: without a MEMBER, with one that names a record's path, with
//   random patterns (and -x), and with patterns that name a record that
//   extraction skips or one that lies in a skipped directory; -p on an
//   archive of known length prints nothing of a file that runs past its end;
// - extraction with such patterns writes only chosen records' contents;
// - --compare leaves the tree it reads as it was, says only what it may say,
//   finds nothing different in a tree just extracted where no two records
//   meet and every stamp is a date, and on that tree changed in one random
//   way gives exactly the lines of a plain comparison written here.
#include "archive_reader.h"
#include "forwarding_host.h"
#include "run.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "archive_reader_fuzz: %s\n", what);
  std::abort();
}

// ---- The format's table, decoded plainly ----------------------------------

struct plain_record {
  unsigned char type = 0;
  std::size_t offset = 0;
  std::string name;
  std::string path;  // the names of the open directories and this one, "/" between
  unsigned char attribute = 0;
  unsigned time = 0;
  unsigned date = 0;
  std::uint32_t size = 0;
  std::string_view contents;  // what the archive holds of them
};

struct plain_reading {
  std::vector<plain_record> records;
  bool whole = false;
  std::size_t damage_offset = 0;
};

unsigned number_at(std::string_view bytes, std::size_t at, int count) {
  unsigned value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The header "KIV" 0; a creator note (00) and an unpack message (02), each
// a name field; then files (64: name field, attribute 1, time 2, date 2,
// size 4, contents), directory starts (65: name field) and ends (66) that
// pair up, and the end (FF), behind which nothing follows.
plain_reading decode_plainly(std::string_view archive) {
  plain_reading reading;
  std::size_t at = 0;
  std::vector<std::string> open;
  const auto damaged = [&](std::size_t offset) {
    reading.damage_offset = offset;
    return reading;
  };
  // The length of a record whose name field follows its type byte and
  // `fields` bytes the name; 0 when the archive ends before.
  const auto named_length = [&](std::size_t fields) -> std::size_t {
    if (archive.size() - at < 3) return 0;
    const std::size_t length = 3 + number_at(archive, at + 1, 2) + fields;
    return archive.size() - at < length ? 0 : length;
  };
  if (archive.substr(0, 4) != std::string_view("KIV\0", 4)) return damaged(0);
  at = 4;
  for (const unsigned char note : {0x00, 0x02}) {
    if (at == archive.size() || static_cast<unsigned char>(archive[at]) != note || named_length(0) == 0)
      return damaged(at);
    at += named_length(0);
  }
  for (;;) {
    if (at == archive.size()) return damaged(at);
    plain_record record;
    record.type = static_cast<unsigned char>(archive[at]);
    record.offset = at;
    if (record.type == 0x64 || record.type == 0x65) {
      const std::size_t length = named_length(record.type == 0x64 ? 9 : 0);
      if (length == 0) return damaged(at);
      record.name = archive.substr(at + 3, number_at(archive, at + 1, 2));
      for (const std::string& level : open) record.path += level + "/";
      record.path += record.name;
      at += length;
      if (record.type == 0x65) open.push_back(record.name);
    } else if (record.type == 0x66) {
      if (open.empty()) return damaged(at);
      open.pop_back();
      at += 1;
    } else if (record.type == 0xFF) {
      if (!open.empty()) return damaged(at);
      if (at + 1 != archive.size()) return damaged(at + 1);
      reading.whole = true;
      return reading;
    } else {
      return damaged(at);
    }
    if (record.type == 0x64) {
      record.attribute = static_cast<unsigned char>(archive[at - 9]);
      record.time = number_at(archive, at - 8, 2);
      record.date = number_at(archive, at - 6, 2);
      record.size = number_at(archive, at - 4, 4);
      record.contents = archive.substr(at, record.size);
      reading.records.push_back(record);
      if (archive.size() - at < record.size) return damaged(record.offset);
      at += record.size;
    } else {
      reading.records.push_back(record);
    }
  }
}

// ---- The reader, on the same bytes ------------------------------------------

// Serves the archive from memory, in reads of a size the input chose, as
// standard input or as a file in which the reader may seek; gives the
// writers that extraction runs; and notes every aside name that -o was
// given, by whichever thread.
struct memory_archive_host final : forwarding_host {
  std::string_view archive;
  std::size_t at = 0;
  std::size_t read_size = 1;
  bool regular = false;  // the archive stands for a file whose length is known, not a pipe
  const char* writers = "1";
  std::mutex asides_lock;
  std::set<std::string> asides;

  kivunpack::opened open_archive(const std::string&) override { return {0, 0}; }
  std::optional<std::uint64_t> archive_length(int) override {
    if (!regular) return std::nullopt;
    return archive.size() - at;
  }
  long read_archive(int, unsigned char* to, std::size_t count) override {
    const std::size_t left = archive.size() - std::min(at, archive.size());
    const std::size_t given = std::min({count, read_size, left});
    std::copy_n(archive.data() + at, given, to);
    at += given;
    return static_cast<long>(given);
  }
  void close_archive(int) override {}
  int skip_archive(int, std::uint64_t count) override {
    if (!regular) return ESPIPE;
    check(at + count <= archive.size(), "a skip past the end");
    at += count;
    return 0;
  }
  const char* environment_value(const char* name) override {
    return std::string_view(name) == "KIVUNPACK_WRITERS" ? writers : real.environment_value(name);
  }
  kivunpack::opened create_aside_file(int dir, std::string& name) override {
    const kivunpack::opened made = real.create_aside_file(dir, name);
    const std::lock_guard<std::mutex> held(asides_lock);
    asides.insert(name);
    return made;
  }
};

void check_reader(std::string_view archive, std::size_t read_size, const plain_reading& plain) {
  memory_archive_host host;
  host.archive = archive;
  host.read_size = read_size;
  kivunpack::archive_reader reader(host, 0);
  std::size_t index = 0;
  if (kivunpack::read_archive_start(reader)) {
    kivunpack::record next;
    while (kivunpack::read_record(reader, next)) {
      check(index < plain.records.size(), "the reader gives a record the table does not");
      const plain_record& expected = plain.records[index++];
      check(static_cast<unsigned char>(next.type) == expected.type && next.offset == expected.offset &&
                next.name == expected.name,
            "the reader gives another record than the table");
      if (expected.type != 0x64) continue;
      check(next.attribute == expected.attribute && next.stamp.time == expected.time &&
                next.stamp.date == expected.date && next.size == expected.size,
            "the reader gives another file record than the table");
      std::string contents;
      for (auto piece = kivunpack::read_contents(reader); !piece.empty(); piece = kivunpack::read_contents(reader))
        contents.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      check(contents == expected.contents, "the reader gives other contents than the archive holds");
    }
  }
  check(index == plain.records.size(), "the reader gives fewer records than the table");
  check(reader.finished == plain.whole, "the reader and the table differ on whether the archive is whole");
  check(plain.whole || reader.fault.offset == plain.damage_offset,
        "the reader and the table place the first damage apart");
}

// ---- What a user sees ---------------------------------------------------------

// Characters that the C library calls printable but that print as nothing
// or turn the text around them, picked here apart from the tools' table of
// them: the soft hyphen, the Arabic letter mark, the zero width space,
// joiners and direction marks, the line and paragraph separators, the
// embeddings and overrides, the word joiner and invisible operators, the
// isolates and deprecated format controls, and the byte order mark.
bool is_known_invisible(wchar_t c) {
  return c == 0xAD || c == 0x61C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF;
}

// Every byte left as it is prints as a character of the locale: ASCII
// from space to "~" in C; in C.UTF-8 also whole characters from U+00A0 up
// that the C library prints and that do not vanish or turn the text.
void check_printable(std::string_view shown) {
  std::mbstate_t state{};
  while (!shown.empty()) {
    const auto byte = static_cast<unsigned char>(shown.front());
    if (byte < 0x80) {
      check((byte >= ' ' && byte < 0x7F) || byte == '\n', "a control byte was printed");
      shown.remove_prefix(1);
      continue;
    }
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, shown.data(), shown.size(), &state);
    check(length != 0 && length <= shown.size(), "a byte that is no character was printed");
    check(wide >= 0xA0 && std::iswprint(static_cast<std::wint_t>(wide)) && !is_known_invisible(wide),
          "a character that does not print as itself was printed");
    shown.remove_prefix(length);
  }
}

// The bytes a shown name stands for: "\ooo" is that byte, "\\" a backslash
// and "\"" a quote, every other byte itself. False for a text that the
// rule cannot have written: a lone backslash, or a quote or a newline left
// as they are.
bool decode_name(std::string_view shown, std::string& name) {
  name.clear();
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const char c = shown[at];
    if (c == '"' || c == '\n') return false;
    if (c != '\\') {
      name += c;
      continue;
    }
    const std::string_view rest = shown.substr(at + 1);
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '"')) {
      name += rest[0];
      at += 1;
    } else if (rest.size() >= 3 && rest[0] >= '0' && rest[0] <= '3' && rest[1] >= '0' && rest[1] <= '7' &&
               rest[2] >= '0' && rest[2] <= '7') {
      name += static_cast<char>((rest[0] - '0') << 6 | (rest[1] - '0') << 3 | (rest[2] - '0'));
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

// A path of -l, split at "/" and each name decoded.
bool decode_path(std::string_view shown, std::string& path) {
  path.clear();
  std::string name;
  for (std::size_t from = 0;;) {
    const std::size_t slash = shown.find('/', from);
    if (!decode_name(shown.substr(from, slash - from), name)) return false;
    path += name;
    if (slash == std::string_view::npos) return true;
    path += '/';
    from = slash + 1;
  }
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    check(end != std::string_view::npos, "a line without its end");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The column of the mark, and where the path starts.
constexpr std::size_t mark_column = 36;
constexpr std::size_t path_column = 44;

// Every record the listing shows, in order, one line each: a line's path
// is the record's, and nothing of a directory marked as skipped is shown.
void check_listing(std::string_view output, const plain_reading& plain) {
  const std::vector<std::string_view> lines = lines_of(output);
  std::size_t line = 0;
  std::size_t passed_levels = 0;
  std::string path;
  for (const plain_record& record : plain.records) {
    if (record.type == 0x66) {
      if (passed_levels > 0) --passed_levels;
      continue;
    }
    if (passed_levels > 0) {
      if (record.type == 0x65) ++passed_levels;
      continue;
    }
    check(line < lines.size(), "a record that the listing does not show");
    const std::string_view shown = lines[line++];
    check(shown.size() >= path_column, "a listing line without its columns");
    const std::string_view mark = shown.substr(mark_column, path_column - mark_column);
    check(mark == "skipped " || mark == "        ", "a listing line without its mark");
    const bool directory = record.type == 0x65;
    check(shown.starts_with("D---") == directory, "a line whose D does not say what its record is");
    std::string_view shown_path = shown.substr(path_column);
    if (directory) {
      check(shown_path.ends_with('/'), "a directory's path without its /");
      shown_path.remove_suffix(1);
    }
    check(decode_path(shown_path, path) && path == record.path, "a listing line that does not decode to its path");
    if (!directory) {
      char size[16];
      std::snprintf(size, sizeof size, "%10u", unsigned{record.size});
      check(shown.substr(5, 10) == size, "a file's line without its size");
    }
    if (directory && mark == "skipped ") ++passed_levels;
  }
  // The totals follow once the archive is whole.
  check(lines.size() == line + (plain.whole ? 1 : 0), "the listing shows more lines than records");
}

// ---- What extraction makes, by its rules ------------------------------------

// A name that extraction makes: 1 to 255 bytes, no "/", "\", ":" or byte
// below 20 hex, neither "." nor "..".
bool takes_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':'; });
}

struct plain_entry {
  const plain_record* record;
  bool made;  // extraction makes it; else it is not followed, nor what it holds
};

// The file and directory-start records outside every skipped directory,
// with whether extraction makes them: a directory 256 levels deep is skipped.
std::vector<plain_entry> visible_entries(const plain_reading& plain) {
  std::vector<plain_entry> visible;
  std::size_t depth = 0;
  std::size_t passed_levels = 0;
  for (const plain_record& record : plain.records) {
    if (record.type == 0x66) {
      --(passed_levels > 0 ? passed_levels : depth);
      continue;
    }
    const bool directory = record.type == 0x65;
    if (passed_levels > 0) {
      if (directory) ++passed_levels;
      continue;
    }
    const bool made = takes_name(record.name) && !(directory && depth == 256);
    visible.push_back({&record, made});
    if (directory) ++(made ? depth : passed_levels);
  }
  return visible;
}

std::string folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// ---- Patterns, matched plainly ------------------------------------------------

// The characters of a text in the locale: each wide character, or a byte
// that begins none as a value no wide character has.
std::vector<std::uint32_t> characters_of(std::string_view text) {
  std::vector<std::uint32_t> characters;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (length > text.size() - at) {
      characters.push_back(0x200000u + static_cast<unsigned char>(text[at]));
      state = {};
      ++at;
    } else {
      characters.push_back(static_cast<std::uint32_t>(wide));
      at += length == 0 ? 1 : length;
    }
  }
  return characters;
}

bool is_ascii_letter(std::uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A letter written as itself takes both cases; nothing else is folded.
bool same_letter(std::uint32_t written, std::uint32_t c) {
  if (written == c) return true;
  return is_ascii_letter(written) && is_ascii_letter(c) && (written ^ 0x20u) == c;
}

// One element of a bracket expression from `at` on: "[:class:]", "[=c=]",
// "[.c.]", "\c" or a character. Gives where it ends, or none when a term
// does not close; `single` is its character when it is one.
std::optional<std::size_t> bracket_element(const std::vector<std::uint32_t>& p, std::size_t at,
                                           std::optional<std::uint32_t>& single, std::wctype_t& named) {
  single.reset();
  named = 0;
  if (p[at] == '[' && at + 1 < p.size() && (p[at + 1] == ':' || p[at + 1] == '=' || p[at + 1] == '.')) {
    const std::uint32_t delimiter = p[at + 1];
    for (std::size_t close = at + 2; close + 1 < p.size(); ++close) {
      if (p[close] != delimiter || p[close + 1] != ']') continue;
      const std::vector<std::uint32_t> inside(p.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                              p.begin() + static_cast<std::ptrdiff_t>(close));
      if (delimiter != ':') {
        if (inside.size() == 1) single = inside[0];
      } else if (std::all_of(inside.begin(), inside.end(), is_ascii_letter)) {
        named = std::wctype(std::string(inside.begin(), inside.end()).c_str());
      }
      return close + 2;
    }
    return std::nullopt;
  }
  const std::size_t taken = p[at] == '\\' && at + 1 < p.size() ? at + 1 : at;
  single = p[taken];
  return taken + 1;
}

// The bracket expression whose "[" is at `at`: where it ends and whether
// it takes `c`; none when it does not close, and "[" is then itself.
std::optional<std::size_t> match_bracket(const std::vector<std::uint32_t>& p, std::size_t at, std::uint32_t c,
                                         bool& takes) {
  std::size_t i = at + 1;
  const bool negated = i < p.size() && (p[i] == '!' || p[i] == '^');
  if (negated) ++i;
  bool any = false;
  for (std::size_t first = i; i >= p.size() || p[i] != ']' || i == first;) {
    if (i >= p.size()) return std::nullopt;
    std::optional<std::uint32_t> single;
    std::wctype_t named = 0;
    const auto next = bracket_element(p, i, single, named);
    if (!next) return std::nullopt;
    i = *next;
    if (single && i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      std::optional<std::uint32_t> last;
      const auto after = bracket_element(p, i + 1, last, named);
      if (!after) return std::nullopt;
      i = *after;
      if (last && *single <= c && c <= *last) any = true;
    } else if (single) {
      if (same_letter(*single, c)) any = true;
    } else if (named != 0 && c < 0x110000 && std::iswctype(static_cast<std::wint_t>(c), named)) {
      any = true;
    }
  }
  takes = any != negated;
  return i + 1;
}

// The pattern against the text, by a table of which end of the pattern
// matches which end of the text.
bool matches_plainly(std::string_view pattern, std::string_view text) {
  const std::vector<std::uint32_t> p = characters_of(pattern);
  const std::vector<std::uint32_t> t = characters_of(text);
  const std::size_t width = t.size() + 1;
  std::vector<char> ends((p.size() + 1) * width, 0);
  const auto at = [&](std::size_t i, std::size_t j) -> char& { return ends[i * width + j]; };
  at(p.size(), t.size()) = 1;
  for (std::size_t i = p.size(); i-- > 0;) {
    for (std::size_t j = t.size() + 1; j-- > 0;) {
      if (p[i] == '*') {
        at(i, j) = at(i + 1, j) || (j < t.size() && at(i, j + 1));
        continue;
      }
      if (j == t.size()) continue;
      bool takes = false;
      std::size_t next = i + 1;
      if (p[i] == '?') {
        takes = true;
      } else if (p[i] == '[' && match_bracket(p, i, t[j], takes)) {
        next = *match_bracket(p, i, t[j], takes);
      } else if (p[i] == '\\' && i + 1 < p.size()) {
        takes = same_letter(p[i + 1], t[j]);
        next = i + 2;
      } else {
        takes = same_letter(p[i], t[j]);
      }
      at(i, j) = takes && at(next, j + 1);
    }
  }
  return at(0, 0) != 0;
}

bool path_matches(const std::string& pattern, const plain_record& record) {
  return matches_plainly(pattern, record.path) || (record.type == 0x65 && matches_plainly(pattern, record.path + "/"));
}

// What the MEMBERs and the patterns of -x choose, by the rules written
// here: a MEMBER is found once it matches any entry that lies in a
// followed directory, whatever -x leaves out; a directory that is neither
// chosen nor left out is followed on the way to what it may hold; a name
// that extraction skips is never followed.
struct plain_choice {
  std::vector<const plain_record*> chosen;  // that extraction makes
  std::size_t skipped = 0;                  // chosen, but skipped by extraction
  bool all_found = true;
};

plain_choice choose_plainly(const plain_reading& plain, const std::vector<std::string>& members,
                            const std::vector<std::string>& excluded) {
  enum class level : unsigned char { chosen, on_the_way, left_out, passed };
  plain_choice choice;
  std::vector<bool> found(members.size(), false);
  std::vector<level> open;  // per open directory record
  std::size_t followed = 0;
  for (const plain_record& record : plain.records) {
    if (record.type == 0x66) {
      if (open.back() != level::passed) --followed;
      open.pop_back();
      continue;
    }
    const bool directory = record.type == 0x65;
    const level parent = open.empty() ? level::on_the_way : open.back();
    const bool inside_chosen = open.empty() ? members.empty() : parent == level::chosen;
    if (parent == level::passed) {
      if (directory) open.push_back(level::passed);
      continue;
    }
    const bool made = takes_name(record.name) && !(directory && followed == 256);
    bool matched = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (path_matches(members[i], record)) found[i] = matched = true;
    }
    level next = level::passed;
    if (parent == level::left_out ||
        std::any_of(excluded.begin(), excluded.end(), [&](const std::string& x) { return path_matches(x, record); })) {
      next = level::left_out;
    } else if (inside_chosen || matched || members.empty()) {
      if (made) {
        choice.chosen.push_back(&record);
      } else {
        ++choice.skipped;
      }
      next = level::chosen;
    } else {
      next = level::on_the_way;
    }
    if (!directory) continue;
    if (!made) next = level::passed;
    open.push_back(next);
    if (next != level::passed) ++followed;
  }
  choice.all_found = std::all_of(found.begin(), found.end(), [](bool f) { return f; });
  return choice;
}

// The pattern that matches `path` and nothing else.
std::string literal_pattern(std::string_view path) {
  std::string pattern;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// A short pattern drawn from `seed`: pieces that try the matcher's rules.
std::string random_pattern(std::uint64_t seed) {
  static constexpr std::string_view pieces[] = {
      "*",     "?",     "[",        "]",        "!",    "^", "-",  "\\",        "/",         "a",
      "A",     "z",     "Z",        "_",        ".",    ":", "..", "[:upper:]", "[:lower:]", "[:alpha:]",
      "[=a=]", "[.-.]", "\xC3\xA9", "\xC3\x89", "\xE9", "D", "x",  "[Z-a]",     "[!a-c]"};
  std::string pattern;
  const std::size_t count = 1 + seed % 6;
  for (std::size_t i = 0; i < count; ++i) {
    seed /= 7;
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    pattern += pieces[(seed >> 33) % std::size(pieces)];
  }
  return pattern;
}

struct run_result {
  int status = 0;
  std::string output;
  std::string errors;
  std::set<std::string> asides;
};

// Whether the runs of an input read the archive as a file, in which what
// they do not read is seeked over, or as standard input.
bool archive_is_a_file = false;

run_result run_in(const char* locale, std::string_view archive, std::size_t read_size,
                  const std::vector<std::string_view>& arguments, bool regular = archive_is_a_file,
                  const char* writers = "1") {
  check(std::setlocale(LC_CTYPE, locale) != nullptr, "a locale is missing");
  memory_archive_host host;
  host.archive = archive;
  host.read_size = read_size;
  host.regular = regular;
  host.writers = writers;
  const int status = kivunpack::run_kivunpack(host, arguments);
  check(status == 0 || status == 1, "a usage error for a usable command line");
  // -0 and -p give bytes as they are, for a program to read.
  if (arguments[0] != "-0" && arguments[0] != "-p") check_printable(host.output);
  check_printable(host.errors);
  return {status, host.output, host.errors, host.asides};
}

void check_damage_report(const run_result& run, const plain_reading& plain) {
  if (plain.whole) return;
  check(run.status == 1, "a damaged archive that does not fail the run");
  const std::string report = "is damaged at offset " + std::to_string(plain.damage_offset) + ": ";
  check(run.errors.find(report) != std::string::npos, "damage not reported at the table's offset");
}

// ---- The target ---------------------------------------------------------------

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

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every file in the target is the planted one or holds the whole contents
// of a chosen record of its path.
void check_target(const scratch& place, const run_result& run, const plain_choice& choice, bool lower_case) {
  std::multimap<std::string, std::string_view> made;  // the contents each path may hold
  for (const plain_record* record : choice.chosen) {
    if (record->type == 0x64 && record->contents.size() == record->size)
      made.emplace(lower_case ? folded(record->path) : record->path, record->contents);
  }
  made.emplace("OLD.TXT", "old");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(place.target)) {
    const std::string name = entry.path().filename().string();
    check(!run.asides.contains(name), "an aside file was left");
    if (entry.is_symlink()) {
      check(name == "LINK" || name == "SECRET", "a link was made");
    } else if (entry.is_regular_file()) {
      const std::string contents = contents_of(entry.path());
      const auto [first, last] = made.equal_range(entry.path().lexically_relative(place.target).string());
      check(std::any_of(first, last, [&](const auto& record) { return record.second == contents; }),
            "a file that holds less than, or other than, its record");
    }
  }
}

// MEMBERs and patterns of -x for one run.
struct pattern_set {
  std::vector<std::string> members;
  std::vector<std::string> excluded;
};

std::uint64_t hash_of(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return hash;
}

// No MEMBER; the path of a record that extraction makes; random patterns;
// and patterns that name a record extraction skips and one that lies in a
// skipped directory, which no pattern may reach.
std::vector<pattern_set> pattern_sets(const plain_reading& plain, std::uint64_t seed) {
  std::vector<pattern_set> sets = {{}};
  const std::vector<plain_entry> visible = visible_entries(plain);
  std::vector<const plain_record*> made;
  std::vector<const plain_record*> skipped;
  for (const plain_entry& entry : visible) (entry.made ? made : skipped).push_back(entry.record);
  if (!made.empty()) sets.push_back({{literal_pattern(made[seed % made.size()]->path)}, {}});
  pattern_set random = {{random_pattern(seed), random_pattern(seed >> 21)}, {}};
  if ((seed & 0x100) != 0) random.excluded.push_back(random_pattern(seed >> 42));
  sets.push_back(random);
  pattern_set hostile;
  if (!skipped.empty()) {
    const plain_record& record = *skipped[(seed >> 8) % skipped.size()];
    hostile.members = {literal_pattern(record.path), "*" + literal_pattern(record.name)};
  }
  for (const plain_record& record : plain.records) {
    const bool inside_skipped =
        std::none_of(visible.begin(), visible.end(), [&](const plain_entry& entry) { return entry.record == &record; });
    if (record.type == 0x66 || !inside_skipped || record.name.empty()) continue;
    hostile.members.push_back("*" + literal_pattern(record.name));
    break;
  }
  if (!hostile.members.empty()) sets.push_back(hostile);
  return sets;
}

// A MEMBER after the archive must not look like an option: "[-]" takes
// what a leading "-" would.
std::string as_operand(const std::string& pattern) {
  return pattern.starts_with('-') ? "[-]" + pattern.substr(1) : pattern;
}

// The arguments of a run on standard input with the patterns given.
std::vector<std::string> arguments_with(std::vector<std::string> arguments, const pattern_set& patterns) {
  arguments.emplace_back("-");
  for (const std::string& member : patterns.members) arguments.push_back(as_operand(member));
  if (!patterns.excluded.empty()) arguments.emplace_back("-x");
  arguments.insert(arguments.end(), patterns.excluded.begin(), patterns.excluded.end());
  return arguments;
}

// What the warnings of `errors` say after the quoted path or MEMBER that
// each starts with; a line without one says nothing here.
std::vector<std::string_view> warnings_said(std::string_view errors) {
  std::vector<std::string_view> said;
  constexpr std::string_view start = "kivunpack: \"";
  for (const std::string_view line : lines_of(errors)) {
    if (!line.starts_with(start)) continue;
    std::size_t at = start.size();
    while (at < line.size() && line[at] != '"') at += line[at] == '\\' ? 2 : 1;
    if (at < line.size()) said.push_back(line.substr(at + 1));
  }
  return said;
}

std::size_t warnings_where(std::string_view errors, const std::function<bool(std::string_view)>& holds) {
  const std::vector<std::string_view> said = warnings_said(errors);
  return static_cast<std::size_t>(std::count_if(said.begin(), said.end(), holds));
}

// -0, -1 and -p with each set of patterns, against what the patterns
// choose by the rules written here and extraction makes of it.
void check_chosen_output(const char* locale, std::string_view archive, std::size_t read_size,
                         const plain_reading& plain, bool printing) {
  for (const pattern_set& patterns : pattern_sets(plain, hash_of(archive))) {
    const plain_choice choice = choose_plainly(plain, patterns.members, patterns.excluded);
    std::string raw_paths;
    std::string contents;
    std::vector<std::string> paths;
    for (const plain_record* record : choice.chosen) {
      const bool directory = record->type == 0x65;
      paths.push_back(record->path);
      raw_paths += record->path + (directory ? "/" : "") + '\0';
      if (!directory && (!printing || record->contents.size() == record->size)) contents += record->contents;
    }
    const auto run_with = [&](std::string_view mode, bool regular) {
      const std::vector<std::string> arguments = arguments_with({std::string(mode)}, patterns);
      const run_result run = run_in(locale, archive, read_size, {arguments.begin(), arguments.end()}, regular);
      check_damage_report(run, plain);
      check(run.status == (plain.whole && choice.skipped == 0 && choice.all_found ? 0 : 1),
            "a status that does not say what was left out");
      if (!plain.whole) return run;
      const std::size_t not_found =
          warnings_where(run.errors, [](std::string_view said) { return said == " is not in the archive"; });
      check((not_found == 0) == choice.all_found, "a MEMBER found or not found against the rules");
      const std::size_t warned = warnings_where(run.errors, [&](std::string_view said) {
        if (mode != "-p") return said.find("; extraction skips it") != std::string_view::npos;
        return said.ends_with("; skipped") || said.ends_with("; skipped with all it holds");
      });
      check(warned == choice.skipped, "what is left out is not warned about, entry by entry");
      return run;
    };
    if (printing) {
      // A file that runs past the end of an archive of known length is
      // damage before its first byte; from a pipe its bytes go out first.
      check(run_with("-p", true).output == contents, "-p gives other bytes than the files that extraction makes");
      std::string from_pipe;
      for (const plain_record* record : choice.chosen) from_pipe += record->type == 0x64 ? record->contents : "";
      check(run_with("-p", false).output == from_pipe, "-p from a pipe gives other bytes than the archive holds");
      continue;
    }
    check(run_with("-0", false).output == raw_paths, "-0 gives other paths than extraction makes");
    const run_result listed = run_with("-1", false);
    const std::vector<std::string_view> lines = lines_of(listed.output);
    check(lines.size() == paths.size(), "-1 gives another number of paths than extraction makes");
    std::string path;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view shown = lines[i];
      if (shown.ends_with('/')) shown.remove_suffix(1);
      check(decode_path(shown, path) && path == paths[i], "a line of -1 that does not decode to its path");
    }
  }
}

// What a tree picture holds of each entry below `root`: its bytes or "/"
// for a directory, or where a link points, and its time and mode.
std::map<std::string, std::string> picture_of(const fs::path& root) {
  std::map<std::string, std::string> picture;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string& shown = picture[entry.path().string()];
    if (fs::is_symlink(status)) {
      shown = "-> " + fs::read_symlink(entry.path()).string();
    } else {
      shown = fs::is_directory(status) ? "/" : contents_of(entry.path());
      shown += " " + std::to_string(static_cast<unsigned>(status.permissions())) + " " +
               std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    }
  }
  return picture;
}

// A date and time that the stamp's fields can be, from 1980 on.
bool is_date(unsigned date, unsigned time) {
  static constexpr unsigned month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1] || (month == 2 && day == 29 && !leap))
    return false;
  return (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

// --compare on the tree just extracted: it changes nothing, each line but
// the counts names a made entry and a difference, and where nothing can
// differ nothing does.
void check_comparison(const char* locale, std::string_view archive, std::size_t read_size, const plain_reading& plain,
                      const scratch& place) {
  const std::vector<plain_entry> visible = visible_entries(plain);
  std::set<std::string> made_paths = {"OLD.TXT", "LINK", "SECRET"};
  bool alike = plain.whole;
  std::size_t files = 0;
  std::size_t directories = 0;
  for (const plain_entry& entry : visible) {
    if (!entry.made) continue;
    const plain_record& record = *entry.record;
    ++(record.type == 0x65 ? directories : files);
    const bool first = made_paths.insert(record.path).second;
    alike = alike && first && (record.type == 0x65 || is_date(record.date, record.time));
  }
  const auto before = picture_of(place.target);
  const std::string target = place.target.string();
  const run_result run = run_in(locale, archive, read_size, {"--compare", "-d", target, "-"});
  check(picture_of(place.target) == before, "--compare changed the tree it read");
  check_damage_report(run, plain);
  std::vector<std::string_view> lines = lines_of(run.output);
  if (plain.whole) {
    check(!lines.empty() && lines.back().ends_with(" differences"), "--compare without its counts");
    const std::string counts = std::to_string(files) + " files, " + std::to_string(directories) +
                               " directories compared, " + std::to_string(lines.size() - 1) + " differences";
    check(lines.back() == counts || !alike, "--compare counts another tree than the archive's");
    check(lines.size() == 1 || !alike, "--compare finds a difference in a tree just extracted");
    lines.pop_back();
  }
  static constexpr std::string_view differences[] = {
      ": contents differ", ": size differs",  ": modification time differs", ": read-only attribute differs",
      ": is missing",      ": is not a file", ": is not a directory"};
  std::string path;
  for (std::string_view line : lines) {
    const auto said = std::find_if(std::begin(differences), std::end(differences),
                                   [&](std::string_view difference) { return line.ends_with(difference); });
    check(said != std::end(differences), "--compare says what is no difference");
    line.remove_suffix(said->size());
    if (line.ends_with('/')) line.remove_suffix(1);
    check(decode_path(line, path) && made_paths.contains(path), "--compare names what extraction does not make");
  }
}

// Every entry below `root` and what it holds: a file's bytes, "/" for a
// directory, where a link points. Times are left out: a file that keeps
// the time of its extraction has another in each run.
std::map<std::string, std::string> contents_picture(const fs::path& root) {
  std::map<std::string, std::string> picture;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    picture[entry.path().string()] = fs::is_symlink(status)     ? "-> " + fs::read_symlink(entry.path()).string()
                                     : fs::is_directory(status) ? "/"
                                                                : contents_of(entry.path());
  }
  return picture;
}

// The extraction once more, with two writers: the same words in the same
// order, the same status, and the same tree as with one.
void check_two_writers(scratch& place, const run_result& one, const char* locale, std::string_view archive,
                       std::size_t read_size, const std::vector<std::string_view>& arguments) {
  const auto made_by_one = contents_picture(place.target);
  place.plant();
  const run_result two = run_in(locale, archive, read_size, arguments, archive_is_a_file, "2");
  check(two.status == one.status && two.output == one.output && two.errors == one.errors,
        "two writers tell another story than one");
  check(contents_picture(place.target) == made_by_one, "two writers make another tree than one");
  place.check_outside();
}

// The stamp kivpack gives a moment, in UTC (the zone of this target):
// 1980 to 2107, clamped at both ends.
std::pair<unsigned, unsigned> stamp_plainly(std::time_t moment) {
  std::tm t{};
  check(gmtime_r(&moment, &t) != nullptr, "a moment without a date");
  const int year = t.tm_year + 1900;
  if (year < 1980) return {0, 1u << 5 | 1};
  if (year > 2107) return {23u << 11 | 59u << 5 | 29, 127u << 9 | 12u << 5 | 31};
  return {static_cast<unsigned>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2),
          static_cast<unsigned>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday)};
}

// The lines --compare must give for the tree, looked at plainly, entry by
// entry in the archive's order, and its counts line.
std::vector<std::string> compare_plainly(const plain_reading& plain, const fs::path& root) {
  std::vector<std::string> lines;
  std::size_t files = 0;
  std::size_t directories = 0;
  std::optional<std::string> blocked;  // a directory missing or not one: nothing below is looked at
  for (const plain_entry& entry : visible_entries(plain)) {
    const plain_record& record = *entry.record;
    if (!entry.made || (blocked && record.path.starts_with(*blocked))) continue;
    const bool directory = record.type == 0x65;
    ++(directory ? directories : files);
    struct stat st;
    const bool there = lstat((root / record.path).c_str(), &st) == 0;
    if (directory) {
      if (!there || !S_ISDIR(st.st_mode)) {
        lines.push_back(record.path + "/: " + (there ? "is not a directory" : "is missing"));
        blocked = record.path + "/";
      }
      continue;
    }
    if (!there || !S_ISREG(st.st_mode)) {
      lines.push_back(record.path + ": " + (there ? "is not a file" : "is missing"));
      continue;
    }
    if (static_cast<std::uint64_t>(st.st_size) != record.size) {
      lines.push_back(record.path + ": size differs");
    } else if (contents_of(root / record.path) != record.contents) {
      lines.push_back(record.path + ": contents differ");
    }
    if (stamp_plainly(st.st_mtim.tv_sec) != std::pair{record.time, record.date})
      lines.push_back(record.path + ": modification time differs");
    if (((st.st_mode & S_IWUSR) != 0) != ((record.attribute & 1) == 0))
      lines.push_back(record.path + ": read-only attribute differs");
  }
  lines.push_back(std::to_string(files) + " files, " + std::to_string(directories) + " directories compared, " +
                  std::to_string(lines.size()) + " differences");
  return lines;
}

// A file's bytes written again under its old mode and time.
void rewrite_file(const fs::path& path, const std::string& bytes) {
  struct stat st;
  check(lstat(path.c_str(), &st) == 0, "a file of the tree cannot be looked at");
  fs::remove(path);
  scratch::write(path, bytes);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  check(chmod(path.c_str(), st.st_mode & 07777) == 0 && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0,
        "a file of the tree cannot be given its mode and time");
}

// One change of the tree just extracted, drawn from `seed`, to one entry
// that extraction made.
void change_tree(const fs::path& root, const plain_reading& plain, std::uint64_t seed) {
  std::vector<const plain_record*> made;
  for (const plain_entry& entry : visible_entries(plain)) {
    if (entry.made) made.push_back(entry.record);
  }
  if (made.empty()) return;
  const plain_record& record = *made[seed % made.size()];
  const fs::path path = root / record.path;
  const unsigned how = static_cast<unsigned>((seed >> 16) % 8);
  if (record.type == 0x65) {
    fs::remove_all(path);
    if (how % 3 == 1) scratch::write(path, "");
    if (how % 3 == 2) fs::create_directory_symlink(".", path);
    return;
  }
  std::string bytes = contents_of(path);
  struct stat st;
  check(lstat(path.c_str(), &st) == 0, "a file of the tree cannot be looked at");
  switch (how) {
    case 0:  // the last byte, or a first one
      if (bytes.empty()) bytes = "x";
      bytes.back() = static_cast<char>(bytes.back() ^ (1 + (seed >> 24) % 255));
      return rewrite_file(path, bytes);
    case 1:
      return rewrite_file(path, bytes + "x");
    case 2: {
      const timespec times[2] = {st.st_atim,
                                 {st.st_mtim.tv_sec + 2 * static_cast<std::time_t>(1 + (seed >> 24) % 999), 0}};
      check(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "a time cannot be set");
      return;
    }
    case 3:
      check(chmod(path.c_str(), (st.st_mode ^ S_IWUSR) & 07777) == 0, "a mode cannot be set");
      return;
    case 4:
      fs::remove(path);
      return;
    case 5:
      fs::remove(path);
      fs::create_directory(path);
      return;
    case 6:
      fs::remove(path);
      fs::create_symlink(record.name, path);
      return;
    default:
      fs::remove(path);
      check(mkfifo(path.c_str(), 0644) == 0, "a pipe cannot be made");
  }
}

// --compare on the tree just extracted and then changed in one way, against
// the plain comparison above, wherever the tree holds what the archive
// says: whole, no two records meet, and every stamp is a date.
void check_changed_comparison(const char* locale, std::string_view archive, std::size_t read_size,
                              const plain_reading& plain, const scratch& place, std::uint64_t seed) {
  if (!plain.whole) return;
  std::set<std::string> paths = {"OLD.TXT", "LINK", "SECRET"};
  for (const plain_entry& entry : visible_entries(plain)) {
    if (!entry.made) continue;
    const plain_record& record = *entry.record;
    if (!paths.insert(record.path).second || (record.type == 0x64 && !is_date(record.date, record.time))) return;
  }
  change_tree(place.target, plain, seed);
  const std::string target = place.target.string();
  const run_result run = run_in(locale, archive, read_size, {"--compare", "-d", target, "-"});
  const std::vector<std::string> expected = compare_plainly(plain, place.target);
  const std::vector<std::string_view> lines = lines_of(run.output);
  std::vector<std::string> decoded;
  std::string path;
  for (std::string_view line : lines.empty() ? lines : std::vector(lines.begin(), lines.end() - 1)) {
    const std::size_t colon = line.rfind(": ");
    check(colon != std::string_view::npos, "a line of --compare without its difference");
    std::string_view shown = line.substr(0, colon);
    const bool directory = shown.ends_with('/');
    if (directory) shown.remove_suffix(1);
    check(decode_path(shown, path), "a path of --compare that does not decode");
    decoded.push_back(path + (directory ? "/" : "") + std::string(line.substr(colon)));
  }
  if (!lines.empty()) decoded.emplace_back(lines.back());
  check(decoded == expected, "--compare and a plain look at the changed tree differ");
  check(run.status == (expected.size() == 1 ? 0 : 1), "a status of --compare that does not say what differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static scratch place;
  // Local time without summer time, so that every stamp that is a date
  // names one moment, there and back.
  static const bool in_utc = setenv("TZ", "UTC0", 1) == 0;
  check(in_utc, "TZ cannot be set");
  tzset();
  if (size == 0) return 0;
  const std::string_view archive = {reinterpret_cast<const char*>(data) + 1, size - 1};
  const std::size_t read_size = std::size_t{1} << (data[0] >> 4);  // 1 byte to 32 KiB
  const plain_reading plain = decode_plainly(archive);
  archive_is_a_file = archive.size() % 2 == 1;
  check_reader(archive, read_size, plain);

  for (const char* locale : {"C", "C.UTF-8"}) {
    const run_result listing = run_in(locale, archive, read_size, {"-l", "-"});
    check_listing(listing.output, plain);
    check_damage_report(listing, plain);
  }

  const char* locale = (data[0] & 4) != 0 ? "C.UTF-8" : "C";
  const std::string target = place.target.string();
  const int mode = (data[0] & 3) | ((data[0] & 8) != 0 ? 4 : 0);
  if (mode == 4 || mode == 5) {
    check_chosen_output(locale, archive, read_size, plain, mode == 5);
    return 0;
  }
  std::vector<std::string> arguments;
  pattern_set patterns;
  const std::uint64_t seed = hash_of(archive);
  switch (mode) {
    case 0:
    case 1:
      arguments = {"-t"};
      break;
    case 2:
    case 3: {
      // Extraction with patterns too: none may lead it out of the target.
      const std::vector<pattern_set> sets = pattern_sets(plain, seed);
      patterns = sets[seed % sets.size()];
      arguments = {"-d", target};
      if (mode == 3) arguments.insert(arguments.begin(), "-o");
      break;
    }
    case 6:
      arguments = {"-q", "-n", "-L", "-d", target};
      break;
    default:
      arguments = {"-d", target};
  }
  arguments = arguments_with(arguments, patterns);
  // Only extraction writes: a check leaves the target as it was.
  const bool extracting = (data[0] & 2) != 0;
  if (extracting) place.plant();
  const run_result run = run_in(locale, archive, read_size, {arguments.begin(), arguments.end()});
  check_damage_report(run, plain);
  place.check_outside();
  if (extracting) check_target(place, run, choose_plainly(plain, patterns.members, patterns.excluded), mode == 6);
  // Before --compare, which may change the tree.
  if (extracting) check_two_writers(place, run, locale, archive, read_size, {arguments.begin(), arguments.end()});
  if (mode == 7) {
    check_comparison(locale, archive, read_size, plain, place);
    check_changed_comparison(locale, archive, read_size, plain, place, seed);
  }
  return 0;
}
