// SPDX-License-Identifier: MIT
#include "run.h"

#include "archive_reader.h"
#include "command_line.h"
#include "comparison.h"
#include "console.h"
#include "entry_walk.h"
#include "extraction.h"
#include "listing.h"
#include "name_charset.h"
#include "printing.h"
#include "source_date_epoch.h"
#include "version.h"

#include <cerrno>
#include <optional>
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

// What a run needs besides its options: the conversion of names (-O) and
// the moment of SOURCE_DATE_EPOCH (extraction and --compare).
struct run_setting {
  name_charset* names = nullptr;
  std::optional<std::time_t> epoch;
};

// Reads the archive in the mode asked for; true when nothing was left out.
bool read_archive(entry_walk& walk, const run_options& options, const run_setting& setting, const std::string& shown) {
  if (!read_archive_start(walk.reader)) return false;
  switch (options.mode) {
    case run_mode::list:
    case run_mode::bare_list:
    case run_mode::nul_list:
      return list_archive(walk, options.mode);
    case run_mode::test:
      return test_archive(walk, shown);
    case run_mode::print:
      return print_archive(walk);
    case run_mode::compare:
      return compare_archive(walk, options, setting.epoch);
    default:
      return extract_archive(walk, options, setting.epoch);
  }
}

int run_on_archive(console& con, const run_options& options, const run_setting& setting) {
  const std::string shown = shown_archive(options.archive);
  const opened archive = con.host.open_archive(options.archive);
  if (archive.handle < 0) {
    print_warning(con, "cannot open " + shown + ": " + con.host.error_text(archive.error));
    return status_failed;
  }
  archive_reader reader(con.host, archive.handle);
  entry_walk walk(con, reader, options, setting.names);
  bool complete = read_archive(walk, options, setting, shown);
  con.host.close_archive(archive.handle);
  if (reader.fault.kind != damage_kind::none) {
    report_damage(con, shown, reader.fault);
    complete = false;
  }
  // Only a whole archive tells which members it does not hold.
  if (reader.finished && !report_members_not_found(walk)) complete = false;
  return complete ? status_done : status_failed;
}

// -p writes nothing but contents; -q silences extraction and -t.
bool is_quiet(const run_options& options) {
  if (options.mode == run_mode::print) return true;
  return options.quiet && (options.mode == run_mode::extract || options.mode == run_mode::test);
}

// Readies -O (or the host's own conversion of names) and SOURCE_DATE_EPOCH; the status to end with when they are
// not usable.
std::optional<int> prepare_setting(console& con, const run_options& options, name_charset& names,
                                   run_setting& setting) {
  if (!options.charset.empty()) {
    if (!open_name_charset(names, options.charset)) {
      std::string shown;
      append_escaped(shown, options.charset);
      print_warning(con, "unknown character set \"" + shown + "\" (kivunpack --help shows the usage)");
      return status_usage;
    }
    setting.names = &names;
  } else if (open_host_name_charset(names)) {
    setting.names = &names;
  }
  if (options.mode != run_mode::compare && options.mode != run_mode::extract) return std::nullopt;
  const common::source_date_epoch epoch =
      common::read_source_date_epoch(con.host.environment_value("SOURCE_DATE_EPOCH"));
  if (epoch.setting == common::epoch_setting::malformed) {
    std::string shown;
    append_escaped(shown, epoch.text);
    print_warning(con,
                  std::string(common::malformed_epoch_before) + shown + std::string(common::malformed_epoch_after));
    return status_failed;
  }
  if (epoch.setting == common::epoch_setting::valid) setting.epoch = epoch.seconds;
  return std::nullopt;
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
    name_charset names;
    run_setting setting;
    con.quiet = is_quiet(parsed.options);
    const std::optional<int> refused = prepare_setting(con, parsed.options, names, setting);
    if (refused) return *refused;
    status = run_on_archive(con, parsed.options, setting);
  }
  if (!flush_output(con)) status = status_after_output_error(con, parsed.options.mode, con.output_error, status);
  return status;
}

}  // namespace kivunpack
