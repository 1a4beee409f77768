// SPDX-License-Identifier: MIT
// -L and -n on the real binary: names extracted in lower case (the
// listing keeps them as stored), two names that then meet handled as any
// existing file is, and -n leaving an existing file as it is without a
// word, while a link in the target is still warned about.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keys in the first map are paths within the target and values are contents. The second uses the
// form of tree_picture, where a directory ends in "/" and has an empty value.
struct existing_case {
  std::vector<std::string> options;
  std::map<std::string, std::string> before;  // files in the target first
  std::map<std::string, std::string> after;   // the target's picture after the run
  std::string errors;
  int status;
};

TEST(ExistingFiles, LowerCaseAndKeepAsAsked) {
  const std::string archive = archive_start() + file_record("README.TXT", "new readme") + directory_start("DOCS") +
                              file_record("Guide.Txt", "guide") + file_record("guide.txt", "second guide") +
                              directory_end + file_record(stored_name("\xC3\x89T\xC3\x89.TXT"), "summer") + archive_end;
  // Windows finds a name in any case: the second of two names that differ
  // only in case meets the first without -L too.
  const auto second_guide = [](std::map<std::string, std::string> after) {
    if (!windows_tools_under_test()) after["DOCS/guide.txt"] = "second guide";
    return after;
  };
  const std::string second_guide_exists =
      per_system("", "kivunpack: \"DOCS/guide.txt\" exists, left as it is (-o replaces it)\n");
  const existing_case rows[] = {
      {{"-L"},
       {},
       {{"readme.txt", "new readme"}, {"docs/", ""}, {"docs/guide.txt", "guide"}, {"\xC3\x89t\xC3\x89.txt", "summer"}},
       "kivunpack: \"DOCS/guide.txt\" exists, left as it is (-o replaces it)\n",
       1},
      {{"-L", "-o"},
       {},
       {{"readme.txt", "new readme"},
        {"docs/", ""},
        {"docs/guide.txt", "second guide"},
        {"\xC3\x89t\xC3\x89.txt", "summer"}},
       "",
       0},
      {{"-L", "-n"},
       {{"readme.txt", "old readme"}},
       {{"readme.txt", "old readme"}, {"docs/", ""}, {"docs/guide.txt", "guide"}, {"\xC3\x89t\xC3\x89.txt", "summer"}},
       "",
       0},
      {{"-n"},
       {{"README.TXT", "old readme"}},
       second_guide({{"README.TXT", "old readme"},
                     {"DOCS/", ""},
                     {"DOCS/Guide.Txt", "guide"},
                     {"\xC3\x89T\xC3\x89.TXT", "summer"}}),
       "",
       0},
      {{},
       {{"README.TXT", "old readme"}},
       second_guide({{"README.TXT", "old readme"},
                     {"DOCS/", ""},
                     {"DOCS/Guide.Txt", "guide"},
                     {"\xC3\x89T\xC3\x89.TXT", "summer"}}),
       "kivunpack: \"README.TXT\" exists, left as it is (-o replaces it)\n" + second_guide_exists,
       1},
  };
  for (const existing_case& row : rows) {
    std::string label;
    for (const std::string& option : row.options) label += option + " ";
    SCOPED_TRACE(label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", archive);
    fs::create_directory(dir / "out");
    for (const auto& [name, bytes] : row.before) write_file_bytes(dir / "out" / name, bytes);
    std::vector<std::string> arguments = row.options;
    arguments.insert(arguments.end(), {"-q", "-d", "out", "a.kiv"});
    const tool_run run = run_tool(dir.path, arguments);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(tree_picture(dir / "out"), row.after);
  }
}

TEST(ExistingFiles, ListingsKeepTheStoredNamesAndKeepingLeavesLinksWarnedAbout) {
  SKIP_UNLESS_POSIX_TOOL("Wine shows a Unix link that leads nowhere as no entry at all");
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + file_record("README.TXT", "new") + archive_end);
  EXPECT_EQ(run_tool(dir.path, {"-1", "-L", "a.kiv"}).output, "README.TXT\n");
  fs::create_directory(dir / "out");
  fs::create_symlink("elsewhere", dir / "out" / "readme.txt");
  const tool_run run = run_tool(dir.path, {"-L", "-n", "-q", "-d", "out", "a.kiv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "kivunpack: \"README.TXT\" is a symbolic link in the target, left as it is\n");
  EXPECT_EQ(tree_picture(dir / "out"), (std::map<std::string, std::string>{{"readme.txt", "-> elsewhere"}}));
}

}  // namespace
