// SPDX-License-Identifier: MIT
// vosket's readers of outside input on any bytes: the line files read an
// ignore list and a definition file, served from memory in reads of a size
// the input chose; the ignore test is built from the list, and every
// definition line is cut to its name and tested. What must hold: both
// files split into the lines that a plain model of the line rules gives
// (and a run ends for a line too long exactly where the model finds one),
// a name is a run of the line with no space in it, and the ignore test
// agrees with a plain search for every entry. Every input that once found
// a fault stays in the corpus, with inputs that put each line rule across
// the edge of a read.
#include "export_list.h"
#include "ignore_list.h"
#include "line_files.h"
#include "platform.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "line_files_fuzz: %s\n", what);
  std::abort();
}

// The run's end, which the host turns into an exception, so that the next
// input starts afresh instead of the process ending.
struct run_ended {};

constexpr int ignore_handle = 3;
constexpr int definition_handle = 4;

// A host with two input files in memory and nothing else: no terminal, no
// output, a fixed clock.
struct memory_files_host final : vosket::platform {
  std::string_view files[2];
  std::size_t positions[2] = {0, 0};
  std::size_t read_size = 1;

  bool write_standard_output(std::string_view) override { return true; }
  void gather_standard_output(std::string_view, vosket::gathering) override {}
  void write_gathered_output() override {}
  bool standard_input_is_terminal() override { return false; }
  bool standard_output_is_terminal() override { return false; }
  bool colours_wanted() override { return false; }
  bool terminal_size(int&, int&) override { return false; }
  std::string ask_terminal(std::string_view, char) override { return {}; }
  bool locale_is_utf8() override { return false; }
  void catch_terminal_signals(std::string_view, std::string_view) override {}
  void note_terminal_taken(bool) override {}
  void wait_for_key() override {}
  void reopen_closed_standard_streams() override {}
  void ignore_write_signals() override {}
  [[noreturn]] void exit_process(int) override { throw run_ended{}; }
  vosket::clock_reading read_clock() override { return {2001, 1, 1, 12, 0, 0, 0}; }
  const char* environment_value(const char*) override { return nullptr; }
  void write_standard_error(std::string_view) override {}
  int current_directory(std::string& path) override {
    path = "/fuzz";
    return 0;
  }
  int open_for_reading(const char* name) override {
    const std::string_view given = name;
    return given == "IGNORE.TXT" ? ignore_handle : given == "ALLEGRO.DEF" ? definition_handle : -ENOENT;
  }
  int open_for_writing(const char*) override { return -EROFS; }
  int create_for_writing(const char*) override { return -EROFS; }
  int status_of_handle(int handle, vosket::file_info& info) override {
    info = {true, false, false, 1, static_cast<std::uint64_t>(handle)};
    return 0;
  }
  int status_of_name(const char*, vosket::file_info&) override { return -ENOENT; }
  int reached_name(const char*, std::string&) override { return -ENOENT; }
  int status_of_standard_output(vosket::file_info&) override { return -EBADF; }
  long read_file(int handle, unsigned char* buffer, std::size_t count) override {
    const std::size_t file = static_cast<std::size_t>(handle - ignore_handle);
    const std::size_t given = std::min({count, read_size, files[file].size() - positions[file]});
    std::copy_n(files[file].data() + positions[file], given, buffer);
    positions[file] += given;
    return static_cast<long>(given);
  }
  long write_file(int, const unsigned char*, std::size_t) override { return -EBADF; }
  int cut_to_zero_length(int) override { return -EBADF; }
  int seek_to_start(int handle) override {
    positions[handle - ignore_handle] = 0;
    return 0;
  }
  int close_file(int) override { return 0; }
};

// The line rules, byte by byte: the data ends at the first 1A hex; NUL is
// dropped but stands between its neighbours; LF stays in the line; a CR
// right after an LF of the same line stays too; any other CR ends the
// line, and an LF right behind it goes with it. A line of more than 32,766
// bytes is the model's last, marked too long.
struct modelled_lines {
  std::vector<std::string> lines;
  bool too_long = false;  // the last line is longer than a line may be
};

modelled_lines split_plainly(std::string_view file) {
  const std::string_view data = file.substr(0, file.find('\x1A'));
  modelled_lines model;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    bool after_line_feed = false;
    while (at < data.size()) {
      const char byte = data[at++];
      if (byte == '\r' && !after_line_feed) {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      if (byte != '\0') line += byte;
      after_line_feed = byte == '\n';
    }
    model.too_long = line.size() > 32'766;
    model.lines.push_back(std::move(line));
    if (model.too_long) break;
  }
  return model;
}

// The lines read from one file so far, to compare with the model.
struct read_lines {
  std::string_view file;
  std::vector<std::string> lines;
};

void check_against_model(const read_lines& read, bool ended) {
  const modelled_lines model = split_plainly(read.file);
  if (ended) {
    check(model.too_long && read.lines.size() + 1 == model.lines.size(),
          "a run ended where the model has no long line");
    check(std::equal(read.lines.begin(), read.lines.end(), model.lines.begin()), "lines that the model splits apart");
  } else {
    check(!model.too_long && read.lines == model.lines, "lines that the model splits apart");
  }
}

bool occurs_plainly(const std::vector<std::string>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return !name.empty() && name.find(entry) != std::string_view::npos;
  });
}

void check_line(std::string_view line) {
  check(line.size() <= 32'766, "a line longer than a text holds");
  check(line.find('\0') == std::string_view::npos, "a NUL in a line");
}

// The file being read, and every line it gave.
void read_and_test(read_lines*& reading, read_lines& ignore_lines, read_lines& definition_lines) {
  using vosket::call_site;
  std::vector<std::string> entries;
  reading = &ignore_lines;
  vosket::open_line_file(1, "IGNORE.TXT", vosket::file_mode::input, call_site::open_ignore_list);
  while (!vosket::at_end(1, call_site::count_ignore_at_end)) {
    std::string line = vosket::read_line(1, call_site::load_ignore_read);
    check_line(line);
    ignore_lines.lines.push_back(line);
    if (entries.size() < vosket::max_ignore_entries) entries.push_back(std::move(line));
  }
  check_against_model(ignore_lines, false);
  vosket::close_line_file(1, call_site::close_ignore_list);
  const vosket::ignore_test test = vosket::build_ignore_test(entries, call_site::build_ignore_test);
  reading = &definition_lines;
  vosket::open_line_file(1, "ALLEGRO.DEF", vosket::file_mode::input, call_site::open_definitions);
  std::string room;
  while (!vosket::at_end(1, call_site::definitions_at_end)) {
    const std::string_view line = vosket::read_line_view(1, room, call_site::read_definition);
    check_line(line);
    definition_lines.lines.emplace_back(line);
    const std::string_view name = vosket::extract_name(line);
    check(name.find(' ') == std::string_view::npos, "a space in a name");
    check(line.find(name) != std::string_view::npos, "a name that is not part of its line");
    check(name.empty() == (line.find_first_not_of(' ') == std::string_view::npos), "an empty name from a word");
    check(vosket::is_ignored(test, name) == occurs_plainly(entries, name), "the ignore test and a plain search differ");
  }
  vosket::close_line_file(1, call_site::close_definitions);
  check_against_model(definition_lines, false);
  reading = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memory_files_host files;
  static const bool installed = (vosket::use_host(files), true);
  static_cast<void>(installed);
  FuzzedDataProvider input(data, size);
  // Up to a little more than the line files' input block, so that a read can
  // fill the whole buffer and a line rule meet its last byte.
  files.read_size = input.ConsumeIntegralInRange<std::size_t>(1, 270'000);
  const std::string ignore_list = input.ConsumeRandomLengthString(4096);
  const std::string definitions = input.ConsumeRemainingBytesAsString();
  files.files[0] = ignore_list;
  files.files[1] = definitions;
  files.positions[0] = files.positions[1] = 0;
  read_lines ignore_lines{ignore_list, {}};
  read_lines definition_lines{definitions, {}};
  read_lines* reading = nullptr;
  try {
    read_and_test(reading, ignore_lines, definition_lines);
  } catch (const run_ended&) {
    // A fatal report (a line too long for a text): the files close as the
    // run's end would close them.
    vosket::close_all_line_files();
    check(reading != nullptr, "a run ended outside the reading of a file");
    check_against_model(*reading, true);
  }
  return 0;
}
