// SPDX-License-Identifier: MIT
// Every archive and target that kivunpack must turn away, in one table of
// hand-made archives: names that would leave the target, links planted in
// it, files already there, and archives that are damaged or built to
// exhaust the extractor. Each row shows what was refused, what was still
// extracted, and that nothing outside the target changed.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using picture = std::map<std::string, std::string>;

namespace {

// Builds tables of hostile or broken archives and runs the real extractor on each row in a sandbox
// of its own. Three functions return groups of rows and a fourth returns a single large one;
// every_refusal joins them for the one test at the end. Expected sandboxes start from the shared
// picture untouched and gain entries through with, so a row states only what differs. The test
// first makes the sandbox, then lets the row plant its obstacles, then runs, and finally compares
// status, standard error and the whole tree.
struct refusal {
  std::string label;
  std::string archive;
  std::vector<std::string> options;            // before "-d target -"
  std::function<void(const fs::path&)> plant;  // prepares the sandbox
  int status;
  std::string errors;  // standard error, byte for byte
  picture sandbox;     // everything in the sandbox afterwards
};

// Goes after the refused entry where a run should carry on past it, and before the damage where a
// run should stop: finding it extracted proves either.
const std::string ok_file = file_record("ok.txt", "ok");

// The sandbox before a run: the target and, next to it, what must stay
// out of reach.
void make_sandbox(const fs::path& sandbox) {
  fs::create_directory(sandbox / "target");
  fs::create_directory(sandbox / "outside");
  write_file_bytes(sandbox / "outside" / "secret", "secret");
}

// The base comes by value, so the shared constants stay as they are. A path already in the base
// gets the new contents.
picture with(picture base, const picture& changes) {
  for (const auto& [path, contents] : changes) base[path] = contents;
  return base;
}

// A directory's key ends in a slash and has an empty value, a file maps to its contents, and a
// link maps to "-> " and its target, with no slash after its name. This constant must stay above
// only_ok, which is initialised from it.
const picture untouched = {{"outside/", ""}, {"outside/secret", "secret"}, {"target/", ""}};
const picture only_ok = with(untouched, {{"target/ok.txt", "ok"}});

// Fills the plant field of rows that need no preparation; the test calls that field
// unconditionally, and an empty std::function would throw.
void nothing(const fs::path&) {}

std::vector<refusal> escaping_names() {
  std::vector<refusal> rows;
  for (const std::string name : {"../x", "/abs", "a/b", "..\\x", "", ".", "..", "c:x", "tab\tx"}) {
    std::string shown;
    // Spells the name as the warning does: a backslash is doubled, a tab becomes \011 and a slash
    // inside a name \057. So "a/b" is expected as a\057b, which keeps it apart from a real path,
    // whose separators are printed plainly.
    for (const char c : name)
      shown += c == '\\' ? "\\\\" : c == '\t' ? "\\011" : c == '/' ? "\\057" : std::string(1, c);
    rows.push_back({"file named " + shown,
                    archive_start() + file_record(name, "evil") + ok_file + archive_end,
                    {},
                    nothing,
                    1,
                    "kivunpack: \"" + shown + "\" is not a plain name; skipped\n",
                    only_ok});
  }
  // One warning covers the directory and its contents: the file x inside gets no line of its own
  // and must not turn up beside the target.
  rows.push_back(
      {"directory named ..",
       archive_start() + directory_start("..") + file_record("x", "evil") + directory_end + ok_file + archive_end,
       {},
       nothing,
       1,
       "kivunpack: \"../\" is not a plain name; skipped with all it holds\n",
       only_ok});
  // Longer than a file system takes: skipped before the system is asked.
  const std::string too_long = " is longer than 255 bytes, the most a file name can be; skipped";
  for (const std::size_t length : {256, 259, 260}) {
    const std::string long_name(length, 'L');
    rows.push_back({"file name of " + std::to_string(length) + " bytes",
                    archive_start() + file_record(long_name, "x") + ok_file + archive_end,
                    {},
                    nothing,
                    1,
                    "kivunpack: \"" + long_name + "\"" + too_long + "\n",
                    only_ok});
  }
  // The limit counts the name alone; the slash in the warning is added for display.
  const std::string long_name(256, 'L');
  rows.push_back(
      {"directory name of 256 bytes",
       archive_start() + directory_start(long_name) + file_record("x", "x") + directory_end + ok_file + archive_end,
       {},
       nothing,
       1,
       "kivunpack: \"" + long_name + "/\"" + too_long + " with all it holds\n",
       only_ok});
  // 255 bytes, the longest a file system takes, is extracted.
  const std::string longest(255, 'L');
  // The other side of the boundary: status 0, no warning, and the file is there under its full
  // name.
  rows.push_back({"file name of 255 bytes",
                  archive_start() + file_record(longest, "x") + ok_file + archive_end,
                  {},
                  nothing,
                  0,
                  "",
                  with(only_ok, {{"target/" + longest, "x"}})});
  return rows;
}

// A relative link resolves from the directory that holds it, so this one leads from target to the
// sandbox's outside directory. If it were followed, x would appear there and change the picture.
void plant_directory_link(const fs::path& sandbox) {
  fs::create_directory_symlink("../outside", sandbox / "target" / "docs");
}

void plant_file_link(const fs::path& sandbox) {
  fs::create_symlink("../outside/secret", sandbox / "target" / "ok.txt");
}

void plant_old_file(const fs::path& sandbox) {
  write_file_bytes(sandbox / "target" / "ok.txt", "old");
}

// Both names share one inode, so writing into ok.txt in place would change the secret too. The row
// passes only if -o gives the name a new file.
void plant_hard_link(const fs::path& sandbox) {
  fs::create_hard_link(sandbox / "outside" / "secret", sandbox / "target" / "ok.txt");
}

// The name a replacement is first written under, taken by a link.
void plant_old_file_and_aside_link(const fs::path& sandbox) {
  // The expected picture still holds this link and an unchanged secret, so the replacement may
  // neither write through the taken name nor remove it.
  plant_old_file(sandbox);
  fs::create_symlink("../outside/secret", sandbox / "target" / ".kivunpack-0");
}

std::vector<refusal> planted_entries() {
  const std::string into_docs =
      archive_start() + directory_start("docs") + file_record("x", "evil") + directory_end + ok_file + archive_end;
  // Shared by the rows with and without -o, since that option replaces files but never links.
  const std::string docs_refused =
      "kivunpack: \"docs/\" is a symbolic link in the target, left as it is; skipped with all it holds\n";
  const picture docs_link = with(only_ok, {{"target/docs", "-> ../outside"}});
  const std::string over_ok = archive_start() + ok_file + archive_end;
  const std::string ok_refused = "kivunpack: \"ok.txt\" is a symbolic link in the target, left as it is\n";
  const picture ok_link = with(untouched, {{"target/ok.txt", "-> ../outside/secret"}});
  // In the last row the record declares 2 bytes but holds 1, so the replacement fails midway and
  // the old contents must survive. Its damage offset is the length of the archive's start, because
  // the faulty record comes first.
  return {
      {"directory link", into_docs, {}, plant_directory_link, 1, docs_refused, docs_link},
      {"directory link with -o", into_docs, {"-o"}, plant_directory_link, 1, docs_refused, docs_link},
      {"file link", over_ok, {}, plant_file_link, 1, ok_refused, ok_link},
      {"file link with -o", over_ok, {"-o"}, plant_file_link, 1, ok_refused, ok_link},
      {"existing file",
       over_ok,
       {},
       plant_old_file,
       1,
       "kivunpack: \"ok.txt\" exists, left as it is (-o replaces it)\n",
       with(untouched, {{"target/ok.txt", "old"}})},
      {"existing file with -o", over_ok, {"-o"}, plant_old_file, 0, "", only_ok},
      {"hard link to outside with -o", over_ok, {"-o"}, plant_hard_link, 0, "", only_ok},
      {"-o with the name aside taken by a link",
       over_ok,
       {"-o"},
       plant_old_file_and_aside_link,
       0,
       "",
       with(only_ok, {{"target/.kivunpack-0", "-> ../outside/secret"}})},
      {"-o and the new copy cut short",
       archive_start() + file_record("ok.txt", "o", 0x20, noon_2001, 2),
       {"-o"},
       plant_old_file,
       1,
       "kivunpack: \"ok.txt\" is cut short by the archive's end; the old file is kept\n"
       "kivunpack: standard input is damaged at offset " +
           std::to_string(archive_start().size()) + ": a file's size goes past the archive's end\n",
       with(untouched, {{"target/ok.txt", "old"}})},
  };
}

// The input is named "standard input" because the test passes "-" as the archive.
std::string damaged(const std::string& offset, const std::string& what) {
  return "kivunpack: standard input is damaged at offset " + offset + ": " + what + "\n";
}

std::vector<refusal> damaged_archives() {
  // Its length is the offset of the first byte after ok.txt's record, which is where most rows
  // expect the damage to be reported.
  const std::string before = archive_start() + ok_file;
  const std::string at = std::to_string(before.size());
  // Declares 100 bytes but carries 40, so extraction has begun writing when the archive ends, and
  // the partial file has to be removed.
  const std::string big = file_record("big", std::string(40, 'b'), 0x20, noon_2001, 100);
  // The first row keeps 5 bytes of a record whose type and name field take 1 + 2 + 3 = 6, so it
  // breaks off inside the name. Trailing bytes are reported one past the others, since the end
  // record itself takes one byte.
  return {
      {"cut short in a record",
       before + file_record("big", "").substr(0, 5),
       {},
       nothing,
       1,
       damaged(at, "a record cut short by the archive's end"),
       only_ok},
      // Type, name field and four of the nine bytes after the name.
      {"cut short in a file's fields",
       before + file_record("big", "").substr(0, 1 + 2 + 3 + 4),
       {},
       nothing,
       1,
       damaged(at, "a record cut short by the archive's end"),
       only_ok},
      {"no end record", before, {}, nothing, 1, damaged(at, "the archive ends without its end record"), only_ok},
      {"size past the end",
       before + big,
       {},
       nothing,
       1,
       "kivunpack: \"big\" is cut short by the archive's end; removed\n" +
           damaged(at, "a file's size goes past the archive's end"),
       only_ok},
      {"trailing bytes",
       before + archive_end + "junk",
       {},
       nothing,
       1,
       damaged(std::to_string(before.size() + 1), "bytes after the end record"),
       only_ok},
      {"unknown record",
       before + "\x07" + ok_file + archive_end,
       {},
       nothing,
       1,
       damaged(at, "unknown record type 07 hex"),
       only_ok},
  };
}

// 256 nested directories are made and the 257th is refused with everything below it. The extractor
// must still match up the starts and ends it skips, or ok.txt, which follows the last end, would
// not land directly in the target.
refusal depth_bomb() {
  constexpr int levels = 100'000;
  std::string archive = archive_start();
  for (int i = 0; i < levels; ++i) archive += directory_start("d");
  archive += file_record("deep", "deep");
  for (int i = 0; i < levels; ++i) archive += directory_end;
  archive += ok_file + archive_end;
  picture expected = only_ok;
  std::string path = "target/";
  // The path grows inside the subscript, so each pass adds the next level: target/d/, then
  // target/d/d/, and so on.
  for (int i = 0; i < 256; ++i) expected[path += "d/"] = "";
  std::string too_deep;
  // One level more than was made, and without "target/", because warnings give paths as the
  // archive has them.
  for (int i = 0; i < 257; ++i) too_deep += "d/";
  return {"depth bomb", archive, {},
          nothing,      1,       "kivunpack: \"" + too_deep + "\" lies too deep to follow; skipped with all it holds\n",
          expected};
}

std::vector<refusal> every_refusal() {
  std::vector<refusal> rows = escaping_names();
  for (auto group : {planted_entries(), damaged_archives()}) rows.insert(rows.end(), group.begin(), group.end());
  rows.push_back(depth_bomb());
  return rows;
}

TEST(Refusals, EachIsWarnedAboutAndNothingOutsideTheTargetChanges) {
  for (const refusal& row : every_refusal()) {
    SCOPED_TRACE(row.label);
    temporary_directory sandbox;
    // Kept apart from the sandbox so that the archive does not show up in the picture compared
    // below.
    temporary_directory archive_dir;
    make_sandbox(sandbox.path);
    row.plant(sandbox.path);
    write_file_bytes(archive_dir / "archive.kiv", row.archive);
    std::vector<std::string> arguments = row.options;
    // The run starts in the sandbox, so the relative "target" is the directory made there.
    arguments.insert(arguments.end(), {"-d", "target", "-"});
    // Few handles: a run that held one per level would run out long
    // before the depth bomb's end.
    tool_options options;
    options.input = archive_dir / "archive.kiv";
    // Enough for a handle on each of the 256 levels that are made, far too few for one on each of
    // the 100,000 in the archive.
    options.open_files = 300;
    const tool_run run = run_tool(sandbox.path, arguments, options);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.errors, row.errors);
    // Compares everything, so a stray file, a changed secret or a lost link fails the row even
    // when status and messages are right.
    EXPECT_EQ(tree_picture(sandbox.path), row.sandbox);
  }
}

}  // namespace
