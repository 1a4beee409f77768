// SPDX-License-Identifier: MIT
#include "run.h"

#include "archive_format.h"
#include "console.h"
#include "tree_walk.h"
#include "version.h"

#include <optional>
#include <string>

namespace kivpack {
namespace {

const std::string version(common::project_version);
const std::string banner = "KIVPACK version " + version + " - packs a directory tree into output.kiv";
const std::string creator_text = "Made with KIVPACK version " + version + " - the KIV tree archiver";
constexpr const char* unpack_text = "UnKIVring files...";

void print_error(console& con, const char* what, const std::string& reason) {
  print_line(con, std::string("ERROR! Cannot ") + what + " \"output.kiv\": " + reason);
}

// What the rename would refuse at the end of the walk is refused before it:
// a file that not even root may replace, and one in a sticky directory
// that neither this user nor the directory belongs to.
std::string refusal_of_file(const existing_output& existing) {
  if (!existing.owner_may_write) return "it is read-only";
  if (existing.immutable) return "it is immutable";
  return existing.held_by_sticky_directory ? "it belongs to another user" : "";
}

// Why an existing output.kiv may not be replaced, or empty when it may. Only
// a regular file that its owner may write is taken: a link could lead the
// archive anywhere, a FIFO would hold the run, and a read-only file is one
// its owner wants kept, even from root.
std::string refusal_of(platform& host, const existing_output& existing) {
  if (existing.error != 0) return host.error_text(existing.error);
  switch (existing.kind) {
    case output_kind::none:
      return "";
    case output_kind::regular_file:
      return refusal_of_file(existing);
    case output_kind::directory:
      return "it is a directory";
    case output_kind::symbolic_link:
      return "it is a symbolic link";
    case output_kind::junction:
      return "it is a junction";
    case output_kind::fifo:
      return "it is a named pipe (FIFO)";
    case output_kind::device:
      return "it is a device";
    case output_kind::socket:
      return "it is a socket";
  }
  return "";
}

void print_summary(console& con, const walk_state& state) {
  const auto total = state.files_added + state.directories_added;
  print_line(con, std::to_string(state.files_added) + " files added, " + std::to_string(state.directories_added) +
                      " directories added, total " + std::to_string(total) + " entries.");
}

// The records and the walk into the unfinished archive. 0, or the reason
// of the first write that failed; the walk stops there, as it does where
// the starting directory cannot be read (`start_error`).
int write_archive_contents(walk_state& state) {
  archive& out = state.out;
  if (write_archive_header(out) && write_record_header(out, kiv::record_type::creator_note, creator_text) &&
      write_record_header(out, kiv::record_type::unpack_message, unpack_text)) {
    print_line(state.con, "Adding current directory...");
    if (walk_starting_directory(state)) write_record_header(out, kiv::record_type::end) && flush_archive(out);
  }
  return out.error;
}

}  // namespace

run_settings settings_from(const char* lfn, const char* source_date_epoch) {
  return {lfn != nullptr && (lfn[0] == 'n' || lfn[0] == 'N'), common::read_source_date_epoch(source_date_epoch)};
}

entry_order entry_order_of(const run_settings& settings) {
  return settings.epoch.setting == common::epoch_setting::valid ? entry_order::by_name : entry_order::as_listed;
}

int run_kivpack(platform& host, const run_settings& settings) {
  console con(host);
  print_line(con, banner);
  if (settings.epoch.setting == common::epoch_setting::malformed) {
    // The value may hold any byte, a line end too: it is shown as a name that cannot be stored.
    print_unsafe_name_line(con, std::string("ERROR! ").append(common::malformed_epoch_before), settings.epoch.text,
                           common::malformed_epoch_after);
    return 1;
  }
  const existing_output existing = host.look_at_output();
  const std::string refusal = refusal_of(host, existing);
  if (!refusal.empty()) {
    print_error(con, "create", refusal);
    return 1;
  }
  const created_file created = host.create_archive(aside_naming::unnamed_where_possible);
  if (created.handle < 0) {
    print_error(con, "create", host.error_text(created.error));
    return 1;
  }
  archive out(host, created.handle);
  const std::optional<file_id> replaced =
      existing.kind == output_kind::regular_file ? std::optional(existing.id) : std::nullopt;
  walk_state state{host, out, con, created.id, replaced, host.program_id(), settings.short_names, {}, 0, 0};
  if (settings.epoch.setting == common::epoch_setting::valid) state.source_date_epoch = settings.epoch.seconds;
  int error = write_archive_contents(state);
  if (error != 0 || state.start_error != 0)
    host.discard_archive(created.handle);
  else
    error = host.finish_archive(created.handle);
  if (state.start_error != 0) {
    print_line(con, "ERROR! Cannot read directory \".\": " + host.error_text(state.start_error));
    return 1;
  }
  if (error != 0) {
    print_error(con, "write", host.error_text(error));
    return 1;
  }
  // Only now does output.kiv hold what the summary counts.
  print_summary(con, state);
  return 0;
}

}  // namespace kivpack
