// SPDX-License-Identifier: MIT
// Line files: the byte rules of a line, the 512-byte buffers, and the error
// number of every file failure.

#include "line_files.h"

#include "platform.h"
#include "run_end.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace vosket {
namespace {

using enum error_number;

// Output goes to the system in blocks of 512 bytes, which decide what a run
// that fails leaves in a file and which write meets a full disk. Input may
// be fetched in larger blocks: nothing behind the end of the data is ever
// delivered, so only the number of system reads changes. Standard output is
// written out before each read, so a large block also makes its writes few
// and large, which costs the system far less than many small ones.
constexpr std::size_t output_block = 512;
constexpr std::size_t input_block = 262144;
constexpr std::size_t max_line_length = max_text_length - 1;
// A block that waits for its next byte, and a whole text and CR LF behind it.
constexpr std::size_t output_room = output_block + max_text_length + 2;
constexpr int highest_number = 255;
constexpr unsigned char end_of_file_mark = 0x1A;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr int end_of_data = -1;
// One above the highest byte that a line rule looks at.
constexpr std::uint8_t lowest_plain_byte = 0x1B;

struct line_file {
  file_mode mode = file_mode::input;
  int handle = -1;
  std::string full_name;              // only for telling two opened names apart
  file_info identity;                 // its device and inode: the file behind the name
  std::vector<unsigned char> buffer;  // input_block, or output_room bytes
  std::size_t filled = 0;             // input: bytes the last system read gave
  std::size_t next = 0;               // input: next unread byte; output: bytes waiting
  bool more_data = true;
};

// Indexed by file number; entry 0 is never used.
std::array<std::unique_ptr<line_file>, highest_number + 1> open_files;

// Every file that the run reads or writes, as named before the first open.
std::span<const run_file> run_files;

// ---- System errors to error numbers ----

// The steps of a line file that meet the system, as bits of a row's steps.
enum class file_step : unsigned {
  opening_input = 1,
  opening_output = 2,
  creating = 4,
  reading = 8,
  writing = 16,
  closing = 32,
  rewinding = 64,
};
using enum file_step;

constexpr unsigned steps(std::initializer_list<file_step> listed) {
  unsigned bits = 0;
  for (file_step step : listed) bits |= static_cast<unsigned>(step);
  return bits;
}
constexpr unsigned any_step = 127;

// ENOENT means a missing file when the file's directory exists; this stands
// for ENOENT when it does not.
constexpr int missing_directory = 0;

struct errno_row {
  int code;
  unsigned steps;
  error_number error;
};

// Not all of it is known before the program starts: some reasons are the host's.
const errno_row errno_table[] = {
    {ENOENT, steps({opening_input, opening_output, creating}), file_not_found},
    {missing_directory, any_step, path_not_found},
    {ENOTDIR, any_step, path_not_found},
    {EACCES, any_step, path_file_access_error},
    {EPERM, any_step, path_file_access_error},
    {EISDIR, any_step, path_file_access_error},
    {EROFS, any_step, permission_denied},
    {ETXTBSY, any_step, permission_denied},
    {EBUSY, any_step, permission_denied},
    {EAGAIN, any_step, permission_denied},  // a lock held on the file
    {ENAMETOOLONG, any_step, bad_file_name},
    {EILSEQ, any_step, bad_file_name},
    {EMFILE, steps({opening_input}), file_not_found},
    {ENFILE, steps({opening_input}), file_not_found},
    {EMFILE, steps({opening_output, creating}), too_many_files},
    {ENFILE, steps({opening_output, creating}), too_many_files},
    {ENOSPC, steps({writing}), disk_full},
    {quota_exceeded, steps({writing}), disk_full},
    {EFBIG, steps({writing}), disk_full},
    {ENOSPC, steps({creating}), too_many_files},
    {ENXIO, any_step, device_unavailable},
    {ENODEV, any_step, device_unavailable},
    {no_medium, any_step, disk_not_ready},
    {wrong_medium, any_step, disk_media_error},
    {EIO, any_step, device_io_error},
    {ESPIPE, steps({rewinding}), bad_record_number},
};

error_number default_error(file_step step) {
  switch (step) {
    case opening_input:
      return file_not_found;
    case opening_output:
      return too_many_files;
    case rewinding:
      return bad_record_number;
    default:
      return path_file_access_error;
  }
}

error_number file_error(int code, file_step step) {
  for (const errno_row& row : errno_table) {
    if (row.code == code && (row.steps & static_cast<unsigned>(step)) != 0) return row.error;
  }
  return default_error(step);
}

// ---- Names ----

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view name) {
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

// Nothing for a name that can be opened on this host; it has no drive letters.
std::optional<error_number> name_error(std::string_view name) {
  if (name.empty()) return bad_file_name_or_number;
  constexpr std::string_view forbidden = "\"+,;<=>[]|*?";
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || forbidden.find(name[i]) != std::string_view::npos) return bad_file_name;
    if (c == ':' && !(i == 1 && has_drive(name))) return bad_file_name;
  }
  if (has_drive(name)) return device_unavailable;
  return std::nullopt;
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string directory_of(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

bool is_existing_directory(const std::string& path) {
  file_info info{};
  return host().status_of_name(path.c_str(), info) == 0 && info.directory;
}

bool is_existing_special_file(const std::string& name) {
  file_info info{};
  return host().status_of_name(name.c_str(), info) == 0 && !info.regular;
}

// A directory, FIFO or device under the name is refused whatever the open
// reported (a FIFO without a reader reports ENXIO, say).
error_number open_error(int code, file_step step, const std::string& name) {
  if (is_existing_special_file(name)) return path_file_access_error;
  if (code == ENOENT && !is_existing_directory(directory_of(name))) code = missing_directory;
  return file_error(code, step);
}

// ---- Opening ----

void refuse_opened(int handle, error_number error, call_site where) {
  static_cast<void>(host().close_file(handle));
  fatal_error(error, where);
}

bool is_same_file(const file_info& one, const file_info& other) {
  return one.device == other.device && one.inode == other.inode;
}

bool is_standard_output(const file_info& info) {
  file_info output{};
  return host().status_of_standard_output(output) == 0 && output.regular && is_same_file(output, info);
}

// A name that gives no file now is not looked at: its open reports that.
bool names_file(std::string_view name, const file_info& info) {
  file_info named{};
  return host().status_of_name(std::string(name).c_str(), named) == 0 && is_same_file(named, info);
}

// An input the run has read or is still to read, found by its name, which
// may lead to another file by the time it is opened: the open looks again.
bool is_run_input(const file_info& info) {
  return std::any_of(run_files.begin(), run_files.end(), [&](const run_file& file) {
    return file.mode == file_mode::input && names_file(file.name, info);
  });
}

// Whether standard error writes into standard output's file or into a file of
// the run, found by its name as standard output is.
bool errors_into_a_refused_file() {
  file_info error{};
  if (host().status_of_standard_error(error) != 0 || !error.regular) return false;
  file_info output{};
  if (host().status_of_standard_output(output) == 0 && is_same_file(output, error)) return true;
  return std::any_of(run_files.begin(), run_files.end(),
                     [&](const run_file& file) { return names_file(file.name, error); });
}

// Console text and the report would go into the file: the report goes to
// standard error instead, unless that too writes into a file of the run.
[[noreturn]] void refuse_standard_output(call_site where) {
  send_report_to(errors_into_a_refused_file() ? report_stream::none : report_stream::standard_error);
  fatal_error(file_already_open, where);
}

// A file that is open under another name (a hard link, a symlink) is refused
// as one open under the same name is, whichever name was opened first: the
// output is emptied at its open, and an input would read back what the
// output writes. Two inputs may share a file, two outputs never do, so an
// open meets one such file at most.
line_file* file_shared_with(const file_info& info, file_mode mode) {
  for (const std::unique_ptr<line_file>& file : open_files) {
    if (file && is_same_file(file->identity, info) && (mode == file_mode::output || file->mode == file_mode::output))
      return file.get();
  }
  return nullptr;
}

// An output that an input turns out to share its file with takes nothing
// more, so that the input keeps whatever has not gone out yet.
void stop_writing(line_file& output) {
  output.next = 0;
}

// Only regular files are line files, and a file whose owner may not write it
// is read-only, also for a user whom the system would let write it. Nothing
// here changes the file.
void check_opened(int handle, file_mode mode, line_file& file, call_site where) {
  file_info info{};
  int status = host().status_of_handle(handle, info);
  if (status < 0)
    refuse_opened(handle, file_error(-status, mode == file_mode::input ? opening_input : opening_output), where);
  if (!info.regular) refuse_opened(handle, path_file_access_error, where);
  if (line_file* shared = file_shared_with(info, mode)) {
    if (mode == file_mode::input) stop_writing(*shared);
    refuse_opened(handle, file_already_open, where);
  }
  // Standard output counts as an open output: console text would mix with
  // the file's lines.
  if (is_standard_output(info)) {
    static_cast<void>(host().close_file(handle));
    refuse_standard_output(where);
  }
  if (mode == file_mode::output && is_run_input(info)) refuse_opened(handle, file_already_open, where);
  if (mode == file_mode::output && !info.owner_may_write) refuse_opened(handle, path_file_access_error, where);
  file.identity = info;
}

// An output is emptied as soon as it is known to be no other file of the
// run, so that a run stopped before its first block leaves no old list that
// looks finished.
void empty_output(int handle, call_site where) {
  const int cut = host().cut_to_zero_length(handle);
  if (cut < 0) refuse_opened(handle, file_error(-cut, writing), where);
}

// Creating the output through a symbolic link to nothing would make an
// input, or make the file that an input's own link to nothing leads to:
// then both names reach the same one. A name that reaches none is left to
// the create to report.
bool creates_run_input(const std::string& name) {
  std::string created;
  if (host().reached_name(name.c_str(), created) < 0) return false;
  return std::any_of(run_files.begin(), run_files.end(), [&](const run_file& file) {
    std::string reached;
    return file.mode == file_mode::input && host().reached_name(std::string(file.name).c_str(), reached) == 0 &&
           reached == created;
  });
}

int open_system_file(const std::string& name, file_mode mode, line_file& file, call_site where) {
  platform& h = host();
  file_step step = mode == file_mode::input ? opening_input : opening_output;
  int handle = mode == file_mode::input ? h.open_for_reading(name.c_str()) : h.open_for_writing(name.c_str());
  if (handle == -ENOENT && mode == file_mode::output && is_existing_directory(directory_of(name))) {
    step = creating;
    if (creates_run_input(name)) fatal_error(file_already_open, where);
    handle = h.create_for_writing(name.c_str());
  }
  if (handle < 0) fatal_error(open_error(-handle, step, name), where);
  check_opened(handle, mode, file, where);
  if (mode == file_mode::output) empty_output(handle, where);
  return handle;
}

std::string full_name_of(const std::string& name, file_mode mode, call_site where) {
  if (name.front() == '/') return upper_case(name);
  std::string directory;
  int result = host().current_directory(directory);
  if (result < 0) {
    int code = -result == ENOENT ? missing_directory : -result;
    fatal_error(file_error(code, mode == file_mode::input ? opening_input : opening_output), where);
  }
  if (directory.back() != '/') directory += '/';
  return upper_case(directory + name);
}

bool is_open_under(const std::string& full_name) {
  for (const std::unique_ptr<line_file>& file : open_files) {
    if (file && file->full_name == full_name) return true;
  }
  return false;
}

bool is_valid_number(int number) {
  return number >= 1 && number <= highest_number;
}

// ---- Reading ----

line_file& open_file(int number, file_mode wanted, error_number wrong_mode_error, call_site where) {
  if (!is_valid_number(number) || !open_files[number]) fatal_error(bad_file_name_or_number, where);
  line_file& file = *open_files[number];
  if (file.mode != wanted) fatal_error(wrong_mode_error, where);
  return file;
}

// Refills the emptied buffer; false at the physical end of the file.
bool fetch_block(line_file& file, call_site where) {
  // What the console gathered goes out before the run may wait for the disk.
  host().write_gathered_output();
  long got = host().read_file(file.handle, file.buffer.data(), file.buffer.size());
  if (got < 0) fatal_error(file_error(static_cast<int>(-got), reading), where);
  if (got == 0) {
    file.more_data = false;
    return false;
  }
  file.filled = static_cast<std::size_t>(got);
  file.next = 0;
  return true;
}

// The next byte of the file's data, or end_of_data at its physical end or
// at an end-of-file mark, which stays unread. Inline for the three bytes or
// so that each line takes apart from its run of ordinary bytes.
inline int read_byte(line_file& file, call_site where) {
  if (!file.more_data) return end_of_data;
  if (file.next == file.filled && !fetch_block(file, where)) return end_of_data;
  unsigned char byte = file.buffer[file.next++];
  if (byte == end_of_file_mark) {
    --file.next;
    file.more_data = false;
    return end_of_data;
  }
  return byte;
}

void put_back(line_file& file) {
  --file.next;
}

void add_to_line(std::string& line, std::string_view bytes, call_site where) {
  if (bytes.size() > max_line_length - line.size()) fatal_error(illegal_function_call, where);
  try {
    line.append(bytes);
  } catch (const std::bad_alloc&) {
    fatal_error(out_of_string_space, where);
  }
}

// Bytes that no line rule looks at.
constexpr std::array<bool, 256> ordinary = [] {
  std::array<bool, 256> table{};
  table.fill(true);
  for (unsigned char byte : {std::uint8_t{0}, line_feed, carriage_return, end_of_file_mark}) table[byte] = false;
  return table;
}();

// The bytes that wait in the buffer and that no line rule looks at go into
// the line as one run; false when the next byte is not one of them.
std::string_view ordinary_run(const line_file& file) {
  const char* waiting = reinterpret_cast<const char*>(file.buffer.data()) + file.next;
  std::size_t end = file.next + count_leading_bytes_from({waiting, file.filled - file.next}, lowest_plain_byte);
  while (end < file.filled && ordinary[file.buffer[end]]) ++end;
  return {waiting, end - file.next};
}

bool add_ordinary_run(line_file& file, std::string& line, call_site where) {
  const std::string_view run = ordinary_run(file);
  if (run.empty()) return false;
  add_to_line(line, run, where);
  file.next += run.size();
  return true;
}

// The usual line, plain bytes and CR LF all in the buffer, is taken from
// the buffer itself; for every other line, nothing, and the byte rules take
// it. Only the word-wide scan runs here, no byte at a time.
std::optional<std::string_view> take_line_in_buffer(line_file& file) {
  if (!file.more_data) return std::nullopt;
  const char* const waiting = reinterpret_cast<const char*>(file.buffer.data()) + file.next;
  const std::size_t left = file.filled - file.next;
  const std::size_t run = count_leading_bytes_from({waiting, left}, lowest_plain_byte);
  if (run + 1 >= left || waiting[run] != carriage_return || waiting[run + 1] != line_feed || run > max_line_length)
    return std::nullopt;
  file.next += run + 2;
  return std::string_view{waiting, run};
}

// After the CR that ends a line, an LF belongs to that line end; any other
// byte begins the next line.
void finish_line_end(line_file& file, call_site where) {
  int byte = read_byte(file, where);
  if (byte != end_of_data && byte != line_feed) put_back(file);
}

// ---- Writing ----

// The error number of a failure.
std::optional<error_number> write_to_file(const line_file& file, const unsigned char* bytes, std::size_t count) {
  if (count == 0) return std::nullopt;
  long written = host().write_file(file.handle, bytes, count);
  if (written < 0) return file_error(static_cast<int>(-written), writing);
  if (static_cast<std::size_t>(written) < count) return disk_full;
  return std::nullopt;
}

// The error number of a failure; the waiting bytes are gone either way.
std::optional<error_number> write_out_buffer(line_file& file) {
  std::size_t count = file.next;
  file.next = 0;
  return write_to_file(file, file.buffer.data(), count);
}

// Takes the file off its number and gives its handle back; the close's own
// error number, if it failed.
std::optional<error_number> release(int number) {
  std::unique_ptr<line_file> file = std::move(open_files[number]);
  int closed = host().close_file(file->handle);
  if (closed < 0) return file_error(-closed, closing);
  return std::nullopt;
}

// A block of 512 bytes goes out once a byte follows it, as it would when
// that byte were added to a full buffer of 512; what follows the last such
// block waits. Bytes whose writing out failed are not offered again.
void write_out_full_blocks(int number, line_file& file, call_site where) {
  std::size_t start = 0;
  for (; file.next - start > output_block; start += output_block) {
    const std::optional<error_number> error = write_to_file(file, file.buffer.data() + start, output_block);
    if (!error) continue;
    file.next = 0;
    if (error == disk_full) static_cast<void>(release(number));
    fatal_error(*error, where);
  }
  if (start == 0) return;
  std::memmove(file.buffer.data(), file.buffer.data() + start, file.next - start);
  file.next -= start;
}

// For a line longer than a text, which sends blocks out as it goes in.
void put_bytes(int number, line_file& file, std::string_view bytes, call_site where) {
  for (;;) {
    const std::size_t count =
        bytes.copy(reinterpret_cast<char*>(file.buffer.data()) + file.next, file.buffer.size() - file.next);
    file.next += count;
    bytes.remove_prefix(count);
    if (bytes.empty()) return;
    write_out_full_blocks(number, file, where);
  }
}

}  // namespace

void start_line_files() {
  add_closing_action(close_all_line_files);
}

void name_run_files(std::span<const run_file> files) {
  run_files = files;
  file_info output{};
  if (host().status_of_standard_output(output) != 0 || !output.regular) return;
  for (const run_file& file : files) {
    if (names_file(file.name, output)) refuse_standard_output(file.opened_at);
  }
}

void open_line_file(int number, std::string_view name, file_mode mode, call_site where) {
  if (const std::optional<error_number> error = name_error(name)) fatal_error(*error, where);
  if (!is_valid_number(number)) fatal_error(bad_file_name_or_number, where);
  if (open_files[number]) fatal_error(file_already_open, where);
  std::unique_ptr<line_file> file;
  std::string given_name;
  try {
    file = std::make_unique<line_file>();
    file->buffer.resize(mode == file_mode::input ? input_block : output_room);
    given_name = name;
    file->full_name = full_name_of(given_name, mode, where);
  } catch (const std::bad_alloc&) {
    fatal_error(out_of_memory, where);
  }
  if (mode == file_mode::output && is_open_under(file->full_name)) fatal_error(file_already_open, where);
  file->mode = mode;
  file->handle = open_system_file(given_name, mode, *file, where);
  open_files[number] = std::move(file);
}

bool at_end(int number, call_site where) {
  line_file& file = open_file(number, file_mode::input, bad_file_mode, where);
  if (read_byte(file, where) == end_of_data) return true;
  put_back(file);
  return false;
}

// A CR ends the line unless it comes straight after an LF of the same line;
// an LF never ends one; NUL bytes are dropped but still stand between their
// neighbours.
void read_line_into(int number, std::string& line, call_site where) {
  line_file& file = open_file(number, file_mode::input, input_past_end_of_file, where);
  if (read_byte(file, where) == end_of_data) fatal_error(input_past_end_of_file, where);
  put_back(file);
  line.clear();
  bool after_line_feed = false;
  for (;;) {
    if (add_ordinary_run(file, line, where)) after_line_feed = false;
    const int byte = read_byte(file, where);
    if (byte == end_of_data) return;
    if (byte == carriage_return && !after_line_feed) {
      finish_line_end(file, where);
      return;
    }
    const char kept = static_cast<char>(byte);
    if (byte != 0) add_to_line(line, {&kept, 1}, where);
    after_line_feed = byte == line_feed;
  }
}

std::string_view read_line_view(int number, std::string& room, call_site where) {
  line_file& file = open_file(number, file_mode::input, input_past_end_of_file, where);
  if (const std::optional<std::string_view> line = take_line_in_buffer(file)) return *line;
  read_line_into(number, room, where);
  return room;
}

std::optional<line_view> read_line_unless_at_end(int number, std::string& room, call_site at_end_site,
                                                 call_site read_site) {
  line_file& file = open_file(number, file_mode::input, bad_file_mode, at_end_site);
  if (const std::optional<std::string_view> line = take_line_in_buffer(file)) return line_view{*line, true};
  if (at_end(number, at_end_site)) return std::nullopt;
  return line_view{read_line_view(number, room, read_site), false};
}

std::string read_line(int number, call_site where) {
  std::string line;
  read_line_into(number, line, where);
  return line;
}

void rewind_line_file(int number, call_site where) {
  line_file& file = open_file(number, file_mode::input, bad_file_mode, where);
  file.filled = 0;
  file.next = 0;
  int sought = host().seek_to_start(file.handle);
  if (sought < 0) fatal_error(file_error(-sought, rewinding), where);
  file.more_data = true;
}

void write_line(int number, std::string_view text, call_site where) {
  write_line(number, {text}, where);
}

void write_line(int number, std::initializer_list<std::string_view> parts, call_site where) {
  std::size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  if (unsigned char* room = take_line_room(number, length, where)) {
    for (std::string_view part : parts) {
      if (!part.empty()) std::memcpy(room, part.data(), part.size());  // an empty view may hold no address
      room += part.size();
    }
    finish_line_in_room(number, where);
    return;
  }
  line_file& file = open_file(number, file_mode::output, bad_file_mode, where);
  for (std::string_view part : parts) put_bytes(number, file, part, where);
  put_bytes(number, file, "\r\n", where);
  write_out_full_blocks(number, file, where);
}

unsigned char* take_line_room(int number, std::size_t length, call_site where) {
  line_file& file = open_file(number, file_mode::output, bad_file_mode, where);
  if (length + 2 > file.buffer.size() - file.next) return nullptr;
  unsigned char* room = file.buffer.data() + file.next;
  room[length] = carriage_return;
  room[length + 1] = line_feed;
  file.next += length + 2;
  return room;
}

void finish_line_in_room(int number, call_site where) {
  line_file& file = open_file(number, file_mode::output, bad_file_mode, where);
  if (file.next > output_block) write_out_full_blocks(number, file, where);
}

// The file is off its number before a failure is reported, so that the
// closing that the report does never meets it again.
void close_line_file(int number, call_site where) {
  if (!is_valid_number(number) || !open_files[number]) return;
  std::optional<error_number> error;
  if (open_files[number]->mode == file_mode::output) error = write_out_buffer(*open_files[number]);
  const std::optional<error_number> close_error = release(number);
  if (!error) error = close_error;
  if (error) fatal_error(*error, where);
}

void close_all_line_files() {
  for (int number = 1; number <= highest_number; ++number) {
    if (open_files[number]) close_line_file(number, closing_location());
  }
}

}  // namespace vosket
