// SPDX-License-Identifier: MIT
#include "run.h"

#include "archive_reader.h"
#include "command_line.h"
#include "console.h"
#include "extraction.h"
#include "listing.h"
#include "version.h"

#include <cerrno>
#include <string>

namespace kivunpack {
namespace {

constexpr int status_done = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

std::string shown_archive(const std::string& archive) {
  if (archive == "-") return "standard input";
  std::string shown;
  append_escaped(shown, archive);
  return shown;
}

void report_damage(console& con, const std::string& archive, const damage& fault) {
  const std::string offset = std::to_string(fault.offset);
  if (fault.kind == damage_kind::read_failed) {
    print_warning(con,
                  "cannot read " + archive + " at offset " + offset + ": " + con.host.error_text(fault.error_number));
  } else {
    print_warning(con, archive + " is damaged at offset " + offset + ": " + damage_text(fault));
  }
}

// Reads the archive in the mode asked for; true when nothing was left out.
bool read_archive(console& con, archive_reader& reader, const run_options& options, const std::string& shown) {
  if (!read_archive_start(reader)) return false;
  switch (options.mode) {
    case run_mode::list:
      return list_archive(con, reader);
    case run_mode::test:
      return test_archive(con, reader, shown);
    default:
      return extract_archive(con, reader, options);
  }
}

int run_on_archive(console& con, const run_options& options) {
  const std::string shown = shown_archive(options.archive);
  const opened archive = con.host.open_archive(options.archive);
  if (archive.handle < 0) {
    print_warning(con, "cannot open " + shown + ": " + con.host.error_text(archive.error));
    return status_failed;
  }
  archive_reader reader(con.host, archive.handle);
  bool complete = read_archive(con, reader, options, shown);
  con.host.close_archive(archive.handle);
  if (reader.fault.kind != damage_kind::none) {
    report_damage(con, shown, reader.fault);
    complete = false;
  }
  return complete ? status_done : status_failed;
}

// The status once standard output has failed with `error`. Extraction's
// product is its files: a reader gone (a closed pipe) or no standard output
// at all does not make it fail. A listing cut off by a reader that has had
// enough ends quietly, as the listing tools a user knows do.
int status_after_output_error(console& con, run_mode mode, int error, int status) {
  if (mode == run_mode::extract && (error == EPIPE || error == EBADF)) return status;
  if (error != EPIPE) print_warning(con, "cannot write standard output: " + con.host.error_text(error));
  return status_failed;
}

}  // namespace

int run_kivunpack(platform& host, const std::vector<std::string_view>& arguments) {
  console con(host);
  const parsed_command_line parsed = parse_command_line(arguments);
  int status = status_done;
  if (!parsed.error.empty()) {
    // The error quotes what was given, which may hold any byte.
    std::string shown;
    append_escaped(shown, parsed.error);
    print_warning(con, shown + " (kivunpack --help shows the usage)");
    return status_usage;
  }
  if (parsed.options.mode == run_mode::help) {
    con.pending = usage_text();
  } else if (parsed.options.mode == run_mode::version) {
    print_line(con, "kivunpack version " + std::string(common::project_version));
  } else {
    status = run_on_archive(con, parsed.options);
  }
  if (!flush_output(con)) status = status_after_output_error(con, parsed.options.mode, con.output_error, status);
  return status;
}

}  // namespace kivunpack
