// SPDX-License-Identifier: MIT
// MEMBER patterns and -x, in every mode of the real binary: the entries
// chosen by a pattern (a directory with all it holds), character by
// character with A to Z matched as a to z and nothing else folded, brackets
// included, "*" spanning "/", what -x leaves out, and a MEMBER that matches
// nothing named after the rest is done. Extraction makes the directories on
// the way to a chosen entry and nothing else, and no pattern leads it past
// a name that it skips.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The files of the archive below, by path, with their contents.
const std::map<std::string, std::string> contents = {
    {"README.TXT", "read me\n"},   {"_X.TXT", "x\n"},
    {"DOCS/GUIDE.TXT", "guide\n"}, {"DOCS/IMG/LOGO.PCX", "logo"},
    {"SRC/MAIN.C", "int main;\n"}, {"SRC/caf\xC3\xA9.txt", "utf\n"},
};

std::string members_archive() {
  return archive_start() + file_record("README.TXT", contents.at("README.TXT")) +
         file_record("_X.TXT", contents.at("_X.TXT")) + directory_start("DOCS") +
         file_record("GUIDE.TXT", contents.at("DOCS/GUIDE.TXT")) + directory_start("IMG") +
         file_record("LOGO.PCX", contents.at("DOCS/IMG/LOGO.PCX")) + directory_end + directory_end +
         directory_start("SRC") + file_record("MAIN.C", contents.at("SRC/MAIN.C")) +
         file_record(stored_name("caf\xC3\xA9.txt"), contents.at("SRC/caf\xC3\xA9.txt")) + directory_end + archive_end;
}

struct members_case {
  std::vector<std::string> arguments;  // behind the archive's name
  std::vector<std::string> chosen;     // paths as -1 lists them, "/" behind a directory
  std::vector<std::string> not_found;
};

// What extraction makes of the chosen entries: them and the directories
// on their way.
std::map<std::string, std::string> extracted_tree(const std::vector<std::string>& chosen) {
  std::map<std::string, std::string> tree;
  for (const std::string& path : chosen) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      tree[path.substr(0, slash + 1)] = "";
    if (!path.ends_with('/')) tree[path] = contents.at(path);
  }
  return tree;
}

TEST(Members, EveryModeTakesWhatThePatternsChoose) {
  const members_case rows[] = {
      {{},
       {"README.TXT", "_X.TXT", "DOCS/", "DOCS/GUIDE.TXT", "DOCS/IMG/", "DOCS/IMG/LOGO.PCX", "SRC/", "SRC/MAIN.C",
        "SRC/caf\xC3\xA9.txt"},
       {}},
      {{"readme.txt"}, {"README.TXT"}, {}},
      {{"docs"}, {"DOCS/", "DOCS/GUIDE.TXT", "DOCS/IMG/", "DOCS/IMG/LOGO.PCX"}, {}},
      {{"DOCS/IMG/"}, {"DOCS/IMG/", "DOCS/IMG/LOGO.PCX"}, {}},
      {{"*.pcx"}, {"DOCS/IMG/LOGO.PCX"}, {}},
      {{"?RC/MAIN.[A-C]", "*/*.TXT"}, {"DOCS/GUIDE.TXT", "SRC/MAIN.C", "SRC/caf\xC3\xA9.txt"}, {}},
      {{"SRC/CAF\xC3\xA9.TXT"}, {"SRC/caf\xC3\xA9.txt"}, {}},
      {{"SRC/caf\xC3\x89.txt", "README.TXT"}, {"README.TXT"}, {"SRC/caf\xC3\x89.txt"}},
      {{"SRC/CAF?.TXT"}, {"SRC/caf\xC3\xA9.txt"}, {}},
      {{"SRC/CAF[\xC3\xA9]*"}, {"SRC/caf\xC3\xA9.txt"}, {}},
      {{"SRC/CAF[\xC3\x89]*"}, {}, {"SRC/CAF[\xC3\x89]*"}},
      {{"SRC/[[:lower:]]*"}, {"SRC/caf\xC3\xA9.txt"}, {}},
      {{"[[:upper:]]*.TXT"}, {"README.TXT", "DOCS/GUIDE.TXT", "SRC/caf\xC3\xA9.txt"}, {}},
      {{"[Z-a]*"}, {"_X.TXT"}, {}},
      {{"[!A-Z]*", "[[:digit:][:punct:]]X*"}, {"_X.TXT"}, {}},
      {{"SRC/[m]AIN.[!ab]"}, {"SRC/MAIN.C"}, {}},
      {{"-x", "DOCS/IMG", "*.c"},
       {"README.TXT", "_X.TXT", "DOCS/", "DOCS/GUIDE.TXT", "SRC/", "SRC/caf\xC3\xA9.txt"},
       {}},
      {{"DOCS", "SRC", "-x", "*.TXT"}, {"DOCS/", "DOCS/IMG/", "DOCS/IMG/LOGO.PCX", "SRC/", "SRC/MAIN.C"}, {}},
      // Found once matched, whatever -x then leaves out, directly or with a
      // directory above.
      {{"DOCS/IMG/LOGO.PCX", "-x", "DOCS"}, {}, {}},
      {{"DOCS/*.PCX", "-x", "DOCS/IMG"}, {}, {}},
      {{"README.TXT", "NONE", "-x", "*.TXT", "DOCS"}, {}, {"NONE"}},
      {{"NOTHING", "*.PCX", "NO\\THING"}, {"DOCS/IMG/LOGO.PCX"}, {"NOTHING", "NO\\\\THING"}},
      {{"SRC", "-x", "-l", "*/MAIN.C"}, {"SRC/", "SRC/caf\xC3\xA9.txt"}, {}},
  };
  for (const members_case& row : rows) {
    std::string label;
    for (const std::string& argument : row.arguments) label += argument + " ";
    SCOPED_TRACE(label);
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", members_archive());
    const auto run = [&](std::vector<std::string> mode) {
      mode.emplace_back("a.kiv");
      mode.insert(mode.end(), row.arguments.begin(), row.arguments.end());
      return run_tool(dir.path, mode);
    };
    std::string not_found;
    for (const std::string& member : row.not_found)
      not_found += "kivunpack: \"" + member + "\" is not in the archive\n";
    const int status = row.not_found.empty() ? 0 : 1;
    std::string paths;
    std::string printed;
    std::size_t files = 0;
    for (const std::string& path : row.chosen) {
      paths += path + "\n";
      if (path.ends_with('/')) continue;
      printed += contents.at(path);
      ++files;
    }
    const std::map<std::string, std::string> tree = extracted_tree(row.chosen);

    const tool_run listed = run({"-1"});
    EXPECT_EQ(listed.output, paths);
    EXPECT_EQ(listed.errors, not_found);
    EXPECT_EQ(listed.status, status);
    const tool_run shown = run({"-p"});
    EXPECT_EQ(shown.output, printed);
    EXPECT_EQ(shown.errors, not_found);
    EXPECT_EQ(shown.status, status);
    const tool_run extracted = run({"-q", "-d", "out"});
    EXPECT_EQ(extracted.errors, not_found);
    EXPECT_EQ(extracted.status, status);
    EXPECT_EQ(tree_picture(dir / "out"), tree);
    const tool_run compared = run({"--compare", "-d", "out"});
    EXPECT_EQ(compared.errors, not_found);
    EXPECT_EQ(compared.status, status);
    EXPECT_EQ(compared.output, std::to_string(files) + " files, " + std::to_string(row.chosen.size() - files) +
                                   " directories compared, 0 differences\n");
    const tool_run checked = run({"-t"});
    EXPECT_EQ(checked.errors, not_found);
    EXPECT_EQ(checked.status, status);
  }
}

// A directory on the way to a chosen entry that cannot be made, or that the
// tree does not have, is told once, as a directory: what it holds is not
// made or compared, and nothing beside it is touched.
TEST(Members, AWayThatIsBlockedIsToldOnce) {
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", members_archive());
  std::filesystem::create_directory(dir / "out");
  write_file_bytes(dir / "out" / "DOCS", "a file where a directory would go");
  const tool_run extracted = run_tool(dir.path, {"-q", "-d", "out", "a.kiv", "*.PCX", "README.TXT"});
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(extracted.errors, "kivunpack: \"DOCS/\" exists and is not a directory; skipped with all it holds\n");
  EXPECT_EQ(
      tree_picture(dir / "out"),
      (std::map<std::string, std::string>{{"DOCS", "a file where a directory would go"}, {"README.TXT", "read me\n"}}));
  const tool_run compared = run_tool(dir.path, {"--compare", "-d", "out", "a.kiv", "*.PCX", "SRC/MAIN.C"});
  EXPECT_EQ(compared.status, 1);
  EXPECT_EQ(compared.output,
            "DOCS/: is not a directory\nSRC/: is missing\n0 files, 0 directories compared, 2 differences\n");
  EXPECT_EQ(compared.errors, "");
}

// Directories that would lead out of the target, "..", an absolute path
// and a name that extraction skips, hold files that a pattern matches: in
// no mode does a pattern reach into them, whether it chose them or they lie
// on its way. A chosen one is warned about as skipped.
struct hostile_case {
  std::vector<std::string> members;
  std::vector<std::string> chosen;  // as -1 lists them
  std::vector<std::size_t> warned;  // the skipped directories warned about, by index
  std::vector<std::string> not_found;
};

TEST(Members, NoPatternLeadsPastANameThatExtractionSkips) {
  temporary_directory sandbox;
  std::filesystem::create_directory(sandbox / "outside");
  write_file_bytes(sandbox / "outside" / "secret", "secret");
  const std::string absolute = (sandbox / "outside").string();
  const std::string evil = file_record("evil.txt", "evil");
  // The skipped directories: name, as a warning shows its path, and offset.
  std::string shown_absolute;
  for (const char c : absolute) shown_absolute += c == '/' ? std::string("\\057") : std::string(1, c);
  const std::vector<std::string> skipped_names = {"..", absolute, "a:b", "x\\y"};
  const std::vector<std::string> skipped_shown = {"../", shown_absolute + "/", "a:b/", "DOCS/x\\\\y/"};
  std::vector<std::size_t> offsets;
  std::string archive = archive_start() + file_record("ok.txt", "ok");
  for (std::size_t i = 0; i < 3; ++i) {
    offsets.push_back(archive.size());
    archive += directory_start(skipped_names[i]) + evil + directory_end;
  }
  archive += directory_start("DOCS");
  offsets.push_back(archive.size());
  archive += directory_start(skipped_names[3]) + evil + directory_end + file_record("in.txt", "in") + directory_end +
             archive_end;
  write_file_bytes(sandbox / "a.kiv", archive);

  const hostile_case rows[] = {
      {{"*.txt"}, {"ok.txt", "DOCS/in.txt"}, {}, {}},
      {{"*evil*"}, {}, {}, {"*evil*"}},
      {{"../*"}, {}, {0}, {}},
      {{absolute + "/*", "*/x*/evil.txt"}, {}, {1}, {"*/x*/evil.txt"}},
      {{"*"}, {"ok.txt", "DOCS/", "DOCS/in.txt"}, {0, 1, 2, 3}, {}},
  };
  for (const hostile_case& row : rows) {
    SCOPED_TRACE(row.members.front());
    std::filesystem::remove_all(sandbox / "target");
    const auto run = [&](std::vector<std::string> mode) {
      mode.emplace_back("a.kiv");
      mode.insert(mode.end(), row.members.begin(), row.members.end());
      return run_tool(sandbox.path, mode);
    };
    // What -1, -0 and -t say of a skipped directory, and what the others say.
    std::string listed_errors;
    std::string other_errors;
    for (const std::size_t i : row.warned) {
      listed_errors += "kivunpack: \"" + skipped_shown[i] +
                       "\" is not a plain name; extraction skips it with all it holds (record at offset " +
                       std::to_string(offsets[i]) + ")\n";
      other_errors += "kivunpack: \"" + skipped_shown[i] + "\" is not a plain name; skipped with all it holds\n";
    }
    std::string not_found;
    for (const std::string& member : row.not_found)
      not_found += "kivunpack: \"" + member + "\" is not in the archive\n";
    const int status = row.warned.empty() && row.not_found.empty() ? 0 : 1;
    std::string paths;
    std::string printed;
    std::map<std::string, std::string> tree;
    for (const std::string& path : row.chosen) {
      paths += path + "\n";
      printed += path.ends_with('/') ? "" : path == "ok.txt" ? "ok" : "in";
      tree[path] = path.ends_with('/') ? "" : path == "ok.txt" ? "ok" : "in";
    }
    if (!row.chosen.empty()) tree["DOCS/"] = "";
    for (const auto& [mode, output, errors] :
         {std::tuple<std::vector<std::string>, std::string, std::string>{{"-1"}, paths, listed_errors},
          {{"-t"}, "", listed_errors},
          {{"-p"}, printed, other_errors},
          {{"-q", "-d", "target"}, "", other_errors},
          {{"--compare", "-d", "target"}, "", other_errors},
          {{"-0"}, "", listed_errors},
          {{"-l"}, "", ""}}) {
      SCOPED_TRACE(mode.front());
      const tool_run ran = run(mode);
      if (!output.empty()) {
        EXPECT_EQ(ran.output, output);
      }
      EXPECT_EQ(ran.output.find("evil"), std::string::npos);
      EXPECT_EQ(ran.errors, errors + not_found);
      EXPECT_EQ(ran.status, status);
      EXPECT_EQ(tree_picture(sandbox / "outside"), (std::map<std::string, std::string>{{"secret", "secret"}}));
      EXPECT_FALSE(std::filesystem::exists(sandbox / "evil.txt"));
    }
    EXPECT_EQ(tree_picture(sandbox / "target"), tree);
  }
}

}  // namespace
