// kivpack: packs the directory it is started in, and everything below it,
// into "output.kiv". Takes no arguments; whatever is given is ignored.
#include "archive_format.h"
#include "console.h"
#include "platform.h"
#include "read_ahead.h"
#include "tree_walk.h"
#include "version.h"

#include <string>

namespace kivpack {
namespace {

const std::string banner =
    "KIVPACK version " + std::string(common::project_version) + " - packs a directory tree into output.kiv";
const std::string creator_text =
    "Made with KIVPACK version " + std::string(common::project_version) + " - the KIV tree archiver";
constexpr const char* unpack_text = "UnKIVring files...";

void print_error(console& con, const char* what, int error) {
  print_line(con, std::string("ERROR! Cannot ") + what + " \"output.kiv\": " + con.host.error_text(error));
}

void print_summary(console& con, const walk_state& state) {
  const auto total = state.files_added + state.directories_added;
  print_line(con, std::to_string(state.files_added) + " files added, " + std::to_string(state.directories_added) +
                      " directories added, total " + std::to_string(total) + " entries.");
}

bool walk_start_directory(walk_state& state) {
  directory* start = state.host.open_directory(nullptr, ".");
  if (start == nullptr) return true;  // nothing to list: an archive of nothing
  const bool ok = walk_directory(state, *start, 1);
  state.host.close_directory(start);
  return ok;
}

// Everything once the archive exists: the records, the walk, the summary.
// 0, or the reason of the first write that failed; the run ends there.
int pack_tree(platform& host, console& con, const created_file& created) {
  archive out(host, created.handle);
  walk_state state{host, out, con, created.id, host.program_id(), {}, 0, 0};
  const bool ok = write_archive_header(out) && write_record_header(out, kiv::record_type::creator_note, creator_text) &&
                  write_record_header(out, kiv::record_type::unpack_message, unpack_text);
  if (ok) {
    print_line(con, "Adding current directory...");
    // The summary stands for an archive on disk, not one in the buffer.
    if (walk_start_directory(state) && flush_archive(out)) print_summary(con, state);
  }
  if (out.error == 0 && write_record_header(out, kiv::record_type::end)) flush_archive(out);
  const int closed = host.close_archive(created.handle);
  return out.error != 0 ? out.error : closed;
}

}  // namespace

int run() {
  prepare_process();
  read_ahead_host host(posix_platform());
  console con(host);
  print_line(con, banner);
  const created_file created = host.create_archive();
  if (created.handle < 0) {
    print_error(con, "create", created.error);
    return 1;
  }
  const int error = pack_tree(host, con, created);
  if (error != 0) {
    print_error(con, "write", error);
    return 1;
  }
  return 0;
}

}  // namespace kivpack

int main() {
  return kivpack::run();
}
