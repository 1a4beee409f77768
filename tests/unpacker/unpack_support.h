// SPDX-License-Identifier: MIT
// What the kivunpack tests share: archives written by hand, record by
// record, so that a test can build any archive a writer could have made,
// damaged ones too; a run of a tool as a child process with both its
// output streams caught; and a picture of a directory tree to compare.
#pragma once

#include "kiv_format.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// 12:00:00 on 1 January 2001.
inline constexpr kiv::packed_stamp noon_2001{0x6000, 0x2A21};

// The header, a creator note and the unpack message.
std::string archive_start(std::string_view message = "UnKIVring files...");
std::string name_field(std::string_view name);
// A file record; `size` stands in the size field when given, else the
// contents' length.
std::string file_record(std::string_view name, std::string_view contents, std::uint8_t attribute = 0x20,
                        kiv::packed_stamp stamp = noon_2001, std::optional<std::uint32_t> size = std::nullopt);
std::string directory_start(std::string_view name);
inline const std::string directory_end = "\x66";
inline const std::string archive_end = "\xFF";

struct tool_run {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string output;
  std::string errors;
};

// Where the run's standard output goes: a pipe the test reads, no stream
// at all, or a pipe whose reader is gone.
enum class output_kind : unsigned char { pipe, closed, broken_pipe };

struct tool_options {
  std::string program = TOOL_PATH;
  output_kind output = output_kind::pipe;
  std::filesystem::path input;  // standard input; /dev/null when empty
  std::optional<rlim_t> open_files;
  std::optional<rlim_t> address_space;  // in bytes
  mode_t umask = 022;
  std::vector<std::string> environment;  // NAME=value, replacing the settings below
  bool as_built = false;                 // the build's own program, even where the tools under test are Windows'
};

// Runs the program in `directory` with TZ=UTC, LC_ALL=C.UTF-8 and the umask.
tool_run run_tool(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                  const tool_options& options = {});

// What a stored name becomes in the tool under test, which on Windows has
// no names in bytes and reads them in the OEM code page (437 in a new Wine
// prefix): on POSIX hosts the bytes as they are, on Windows their CP437
// characters in UTF-8 (by iconv, a reference of its own).
std::string host_name(std::string_view stored);
// The other way: the bytes to store for a name that the tool under test is
// to make as `host` (UTF-8), on Windows in CP437.
std::string stored_name(std::string_view host);

// True when `text` is UTF-8 (names that Windows can hold are).
bool is_utf8(std::string_view text);

// Of two expected values, the one for the system of the tool under test.
std::string per_system(std::string posix, std::string windows);

// Every entry below `root`, links not followed: "DIR/" for a directory,
// "DIR/FILE" with its contents, "LINK" with "-> " and where it points,
// anything else with "(not a file)".
std::map<std::string, std::string> tree_picture(const std::filesystem::path& root);
