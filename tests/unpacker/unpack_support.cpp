// SPDX-License-Identifier: MIT
#include "unpack_support.h"

#include "child_process.h"
#include "file_bytes.h"
#include "tool_launcher.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string u16(std::uint16_t value) {
  // The length is passed along with the bytes: a small value such as 5 has a zero byte in it, at
  // which a string made from the pointer alone would end.
  unsigned char bytes[2];
  kiv::store_u16(bytes, value);
  return {reinterpret_cast<const char*>(bytes), 2};
}

std::string u32(std::uint32_t value) {
  unsigned char bytes[4];
  kiv::store_u32(bytes, value);
  return {reinterpret_cast<const char*>(bytes), 4};
}

std::string type_byte(kiv::record_type type) {
  return std::string(1, static_cast<char>(type));
}

// Hands a good result back, so that a system call can be wrapped where its value is used; a
// negative one becomes an exception with the text of errno.
int checked(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  return result;
}

}  // namespace

std::string name_field(std::string_view name) {
  std::string field = u16(static_cast<std::uint16_t>(name.size()));
  return field.append(name);
}

// Records are appended straight after this, so its size is the offset of the first one, which
// tests use to work out the offsets that messages name.
std::string archive_start(std::string_view message) {
  const std::string header(kiv::archive_header.begin(), kiv::archive_header.end());
  return header + type_byte(kiv::record_type::creator_note) + name_field("Made by hand for a test") +
         type_byte(kiv::record_type::unpack_message) + name_field(message);
}

std::string file_record(std::string_view name, std::string_view contents, std::uint8_t attribute,
                        kiv::packed_stamp stamp, std::optional<std::uint32_t> size) {
  // Appended piece by piece: g++ 12 at -O3 sees a false overlap in a chain of
  // joined temporaries.
  std::string record = type_byte(kiv::record_type::file);
  record += name_field(name);
  record += static_cast<char>(attribute);
  record += u16(stamp.time);
  record += u16(stamp.date);
  // A given size is written as it stands, whatever the contents hold. A test can thus announce 64
  // MiB with empty contents and feed the bytes itself later.
  record += u32(size.value_or(static_cast<std::uint32_t>(contents.size())));
  return record.append(contents);
}

std::string directory_start(std::string_view name) {
  std::string record = type_byte(kiv::record_type::directory_start);
  return record += name_field(name);
}

tool_run run_tool(const fs::path& directory, const std::vector<std::string>& arguments, const tool_options& options) {
  // Errors go to a file in memory, not a second pipe: only standard output is read while the child
  // runs, and a full pipe of errors would block both sides.
  const int errors = checked(memfd_create("errors", MFD_CLOEXEC), "memfd_create");
  const std::string input = options.input.empty() ? "/dev/null" : options.input.string();
  const int in = checked(open(input.c_str(), O_RDONLY | O_CLOEXEC), "open input");
  const pipe_ends out = open_pipe();
  child_options child;
  const tool_command command = options.as_built ? tool_command{options.program, {}} : command_for_tool(options.program);
  child.program = command.program;
  child.arguments = command.arguments;
  child.arguments.insert(child.arguments.end(), arguments.begin(), arguments.end());
  child.directory = directory.string();
  child.environment = options.environment;
  for (const char* setting : {"TZ=UTC", "LC_ALL=C.UTF-8"}) {
    // The name keeps its "=", so a given "TZDIR=x" does not count as "TZ=". A default is added
    // only where the caller set none.
    const std::string_view name = std::string_view(setting).substr(0, std::string_view(setting).find('=') + 1);
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [&](const std::string& given) { return given.starts_with(name); }))
      child.environment.emplace_back(setting);
  }
  if (options.open_files) child.soft_limits.emplace_back(RLIMIT_NOFILE, *options.open_files);
  if (options.address_space) child.soft_limits.emplace_back(RLIMIT_AS, *options.address_space);
  // Closed before the child starts, so that even its first write finds no reader.
  if (options.output == output_kind::broken_pipe) close(out.read);
  child.output = options.output == output_kind::closed ? -1 : out.write;
  child.setup = [errors, in, mask = options.umask] {
    umask(mask);
    if (dup2(errors, STDERR_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0) _exit(127);
  };
  const pid_t pid = start_child(child);
  // While this copy of the write end is open, the read below would never come to an end.
  close(out.write);
  close(in);
  tool_run run;
  if (options.output != output_kind::broken_pipe) {
    // Read before the wait: a child that prints more than the pipe holds stops until someone
    // reads, and would never exit.
    run.output = read_to_end(out.read);
    close(out.read);
  }
  const child_end end = wait_for_child(pid);
  // As a shell reports it: an end by signal 9 gives 137.
  run.status = end.signal != 0 ? 128 + end.signal : end.exit_status;
  // The child's standard error shares this handle's position, which its writes have moved to the
  // end.
  checked(static_cast<int>(lseek(errors, 0, SEEK_SET)), "lseek");
  run.errors = read_to_end(errors);
  close(errors);
  return run;
}

namespace {

std::string converted(std::string_view text, const char* to_charset, const char* from_charset) {
  const iconv_t conversion = iconv_open(to_charset, from_charset);
  if (conversion == reinterpret_cast<iconv_t>(-1)) throw std::logic_error("iconv knows no such character set");
  std::string in(text);
  // Room enough for a single call: a CP437 byte becomes at most three bytes of UTF-8, and UTF-16
  // takes at most two for each byte of UTF-8.
  std::string out(4 * in.size() + 4, '\0');
  char* from = in.data();
  std::size_t from_left = in.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const std::size_t result = iconv(conversion, &from, &from_left, &to, &to_left);
  iconv_close(conversion);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("a name that does not convert");
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace

std::string host_name(std::string_view stored) {
  return windows_tools_under_test() ? converted(stored, "UTF-8", "CP437") : std::string(stored);
}

std::string stored_name(std::string_view host) {
  return windows_tools_under_test() ? converted(host, "CP437", "UTF-8") : std::string(host);
}

bool is_utf8(std::string_view text) {
  try {
    static_cast<void>(converted(text, "UTF-16LE", "UTF-8"));
    // A sequence cut short, such as E2 82 at the end, fails to convert and gives false. An unknown
    // character set throws a logic_error, which passes through here, so a broken set-up is not
    // taken for bad text.
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string per_system(std::string posix, std::string windows) {
  return windows_tools_under_test() ? windows : posix;
}

std::map<std::string, std::string> tree_picture(const fs::path& root) {
  std::map<std::string, std::string> picture;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().lexically_relative(root).string();
    // Links are asked about first, since the other questions follow them: a link to a directory
    // would pass for a directory.
    if (entry.is_symlink()) {
      picture[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      // The slash tells an empty directory from an empty file, whose contents are "" as well.
      picture[path + "/"] = "";
    } else if (!entry.is_regular_file()) {
      picture[path] = "(not a file)";  // a pipe would never end a read
    } else {
      picture[path] = read_file_bytes(entry.path());
    }
  }
  return picture;
}
