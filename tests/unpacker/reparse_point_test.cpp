// SPDX-License-Identifier: MIT
// A directory of the target that the host calls a reparse point, as the
// Windows host calls a junction or a symbolic link (reparse_rule.h), on a
// host double that says so of a real directory, which Wine cannot show:
// extraction never enters it, nor makes anything below it, for any mode
// of existing files, and --compare does not look inside.
#include "file_bytes.h"
#include "forwarding_host.h"
#include "platform.h"
#include "run.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The target's JUNCTION is a reparse point to this host, whatever the disk
// holds there.
struct reparse_host final : forwarding_host {
  kivunpack::opened open_directory(int parent, const std::string& name) override {
    if (name == "JUNCTION") return {-1, ELOOP};
    return real.open_directory(parent, name);
  }
  kivunpack::entry_kind find_entry(int dir, const std::string& name) override {
    if (name == "JUNCTION") return kivunpack::entry_kind::link;
    return real.find_entry(dir, name);
  }
};

TEST(ReparsePoints, AreNeverEnteredInAnyMode) {
  const std::string archive = archive_start() + directory_start("JUNCTION") + file_record("INSIDE.TXT", "in") +
                              directory_end + file_record("OK.TXT", "ok") + archive_end;
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-o"}, {"-n"}}) {
    SCOPED_TRACE(options.empty() ? "" : options[0]);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    fs::create_directories(dir / "out" / "JUNCTION");
    reparse_host host;
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-q", "-d", (dir / "out").string(), (dir / "a.kiv").string()});
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    EXPECT_EQ(kivunpack::run_kivunpack(host, views), 1);
    EXPECT_EQ(host.errors,
              "kivunpack: \"JUNCTION/\" is a symbolic link in the target, left as it is; skipped with all it holds\n");
    EXPECT_EQ(tree_picture(dir / "out"), (std::map<std::string, std::string>{{"JUNCTION/", ""}, {"OK.TXT", "ok"}}));
  }
  // The tree as the real host extracts it, JUNCTION a plain directory.
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive);
  const std::string out = (dir / "out").string();
  const std::string in = (dir / "a.kiv").string();
  forwarding_host plain;
  ASSERT_EQ(kivunpack::run_kivunpack(plain, {"-q", "-d", out, in}), 0) << plain.errors;
  reparse_host host;
  EXPECT_EQ(kivunpack::run_kivunpack(host, {"--compare", "-d", out, in}), 1);
  EXPECT_EQ(host.output, "JUNCTION/: is not a directory\n1 files, 1 directories compared, 1 differences\n");
}

}  // namespace
