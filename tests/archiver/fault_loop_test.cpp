// SPDX-License-Identifier: MIT
// Whole runs on a small tree with every host call failing in turn: the Nth
// call once, and the Nth call with every one after it, under long and short
// names, and with listings that tell the kinds of their entries and ones
// that do not. Whatever fails, a run ends soundly: either with status 0,
// its summary, and every file exact in output.kiv or named in a warning
// (itself, or a directory above it in a warning about a directory); or
// with status 1, an ERROR line, no summary, and the older output.kiv as it
// was.
#include "host_double.h"
#include "kiv_reader.h"
#include "run.h"
#include "test_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kivpack {
namespace {

const std::string previous_archive = "an older archive";

const std::map<std::string, std::string> fixture_files = {
    {"a.txt", "alpha"},
    {"empty.bin", ""},
    {"sub/b.txt", pattern(40000, 2)},
    {"sub/deeper/c.txt", "c"},
};

void make_fixture(const fs::path& tree) {
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directory(tree / "hollow");
  for (const auto& [path, contents] : fixture_files) write_file_bytes(tree / path, contents);
  write_file_bytes(tree / "output.kiv", previous_archive);
}

struct fault_setting {
  const char* label;
  bool short_names;
  bool untyped_listings;
};

struct fault_run {
  int status = -1;
  std::string shown;  // every console line the run tried to print
  int calls = 0;
};

// One run in `tree`, which is made the current directory for it.
fault_run run_with_fault(const fs::path& tree, const fault_setting& setting, int failing_call, bool failing_on) {
  host_double host;
  host.real_archive = true;
  host.untyped_listings = setting.untyped_listings;
  host.failing_call = failing_call;
  host.failing_on = failing_on;
  fault_run run;
  run.status = run_in_tree(tree, host, {setting.short_names, {}});
  // Lines cut in two by a dropped write still count as tried.
  run.shown = host.console + host.console_lost;
  run.calls = host.calls;
  return run;
}

std::vector<std::string> lines_of(const std::string& shown) {
  std::vector<std::string> lines;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool names(const std::string& line, const std::string& name) {
  return line.find("\"" + name + "\"") != std::string::npos;
}

bool is_directory_warning(const std::string& line) {
  return line.starts_with("WARNING! Cannot enter directory ") || line.starts_with("WARNING! Cannot read directory ");
}

// A file is accounted for by a warning that names it, or by one about a
// directory that names a directory above it: a directory lost with all it
// holds must say so.
bool is_warned_about(const std::vector<std::string>& lines, const std::string& path) {
  std::vector<std::string> directories = {"."};
  for (const fs::path& part : fs::path(path).parent_path()) directories.push_back(part.string());
  for (const std::string& line : lines) {
    if (!line.starts_with("WARNING!")) continue;
    if (names(line, fs::path(path).filename().string())) return true;
    for (const std::string& directory : directories)
      if (is_directory_warning(line) && names(line, directory)) return true;
  }
  return false;
}

// Every fixture name fits 8.3: its short name is the name in capitals.
std::string archive_path(const std::string& path, bool short_names) {
  std::string stored = path;
  if (short_names) std::transform(stored.begin(), stored.end(), stored.begin(), [](char c) { return std::toupper(c); });
  return stored;
}

void expect_sound_end(const fs::path& tree, bool short_names, const fault_run& run) {
  const std::vector<std::string> lines = lines_of(run.shown);
  const bool summary = run.shown.find(" files added, ") != std::string::npos;
  const bool error = run.shown.find("ERROR! ") != std::string::npos;
  // Nothing of an unfinished archive is left beside the fixture.
  std::vector<std::string> names = listing_order(tree);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "empty.bin", "hollow", "sub"}));
  EXPECT_TRUE(fs::is_regular_file(tree / "output.kiv"));
  if (run.status == 1) {
    EXPECT_TRUE(error) << run.shown;
    EXPECT_FALSE(summary) << run.shown;
    EXPECT_EQ(read_file_bytes(tree / "output.kiv"), previous_archive);
    return;
  }
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(summary) << run.shown;
  EXPECT_FALSE(error) << run.shown;
  const kiv_archive archive = read_kiv(read_file_bytes(tree / "output.kiv"));
  EXPECT_EQ(archive.fault, "");
  const std::map<std::string, std::string> archived = archived_paths(archive);
  for (const auto& [path, contents] : fixture_files) {
    const std::string stored = archive_path(path, short_names);
    const auto found = archived.find(stored);
    const bool exact = found != archived.end() && found->second == contents;
    EXPECT_TRUE(exact || is_warned_about(lines, stored)) << path << " is neither archived nor warned about\n"
                                                         << run.shown;
  }
}

TEST(FaultLoop, EveryFailingHostCallEndsTheRunSoundly) {
  temporary_directory tree;
  make_fixture(tree.path);
  const fault_setting settings[] = {
      {"long names", false, false},
      {"short names", true, false},
      {"a file system whose listings tell no kinds", false, true},
  };
  for (const fault_setting& setting : settings) {
    SCOPED_TRACE(setting.label);
    const fault_run clean = run_with_fault(tree.path, setting, 0, false);
    EXPECT_EQ(clean.status, 0) << clean.shown;
    EXPECT_EQ(clean.shown.find("WARNING"), std::string::npos) << clean.shown;
    EXPECT_GT(clean.calls, 20);
    if (clean.status != 0) continue;
    for (const bool failing_on : {false, true}) {
      for (int call = 1; call <= clean.calls; ++call) {
        SCOPED_TRACE((failing_on ? "every call from call " : "call ") + std::to_string(call) + " fails");
        write_file_bytes(tree / "output.kiv", previous_archive);
        expect_sound_end(tree.path, setting.short_names, run_with_fault(tree.path, setting, call, failing_on));
      }
    }
  }
}

}  // namespace
}  // namespace kivpack
