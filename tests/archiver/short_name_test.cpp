// SPDX-License-Identifier: MIT
// The short 8.3 names of a directory's entries: the alias of each long name,
// tails numbered in listing order after the names that fit, and a cross-check
// against a real FAT file system made with mtools.
#include "short_name.h"

#include "child_process.h"
#include "file_bytes.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct listed {
  std::string name;
  std::string alias;
  bool takes_alias = true;
};

struct directory_case {
  std::string label;
  std::vector<listed> listing;
};

std::vector<std::string> aliases_of(const std::vector<listed>& listing) {
  std::vector<kivpack::listed_name> names;
  for (const listed& entry : listing) names.push_back({entry.name, entry.takes_alias});
  return kivpack::make_short_names(names);
}

std::vector<std::string> aliases_of(const std::vector<std::string>& names) {
  std::vector<kivpack::listed_name> listing;
  for (const std::string& name : names) listing.push_back({name});
  return kivpack::make_short_names(listing);
}

std::vector<listed> long_file_names() {
  return {{"longfilename1.txt", "LONGFI~1.TXT"},  {"longfilename2.txt", "LONGFI~2.TXT"},
          {"longfilename3.txt", "LONGFI~3.TXT"},  {"longfilename4.txt", "LONGFI~4.TXT"},
          {"longfilename5.txt", "LONGFI~5.TXT"},  {"longfilename6.txt", "LONGFI~6.TXT"},
          {"longfilename7.txt", "LONGFI~7.TXT"},  {"longfilename8.txt", "LONGFI~8.TXT"},
          {"longfilename9.txt", "LONGFI~9.TXT"},  {"longfilename10.txt", "LONGF~10.TXT"},
          {"longfilename11.txt", "LONGF~11.TXT"}, {"longfilename12.txt", "LONGF~12.TXT"}};
}

// The twelve long names again, with a name that fits listed last and taking
// the eleventh one's tail.
std::vector<listed> long_file_names_behind_a_fitting_one() {
  std::vector<listed> listing = long_file_names();
  listing[10].alias = "LONGF~12.TXT";
  listing[11].alias = "LONGF~13.TXT";
  listing.push_back({"longf~11.txt", "LONGF~11.TXT"});
  return listing;
}

TEST(ShortNames, EachDirectoryTableGivesItsAliases) {
  const std::vector<directory_case> cases = {
      {"the names DOS users know",
       {{"thisisatest", "THISIS~1"},
        {"alain.knaff", "ALAIN~1.KNA"},
        {"prn.txt", "PRN~1.TXT"},
        {".abc", "ABC~1"},
        {"hot+cold", "HOT_CO~1"},
        {"a b c.txt", "ABC~1.TXT"},
        {"x.tar.gz", "XTAR~1.GZ"},
        {"trailing.", "TRAILING"},
        {"MiXeD.Txt", "MIXED.TXT"}}},
      {"tails from ~9 to ~10 cut the primary by one more", long_file_names()},
      {"a name that fits takes its tail from long names listed before it", long_file_names_behind_a_fitting_one()},
      {"a fitting name keeps its alias ahead of earlier long names",
       {{"longfilename1.txt", "LONGFI~1.TXT"},
        {"longfilename2.txt", "LONGFI~2.TXT"},
        {"longfilename3.txt", "LONGFI~4.TXT"},
        {"LONGFI~3.TXT", "LONGFI~3.TXT"}}},
      {"of names equal in upper case the first listed keeps it",
       {{"readme.txt", "README.TXT"}, {"README.TXT", "README~1.TXT"}, {"ReadMe.Txt", "README~2.TXT"}}},
      {"bases cut alike share one count of tails",
       {{"abcdefgh1.txt", "ABCDEF~1.TXT"},
        {"abcdefxyz.txt", "ABCDEF~2.TXT"},
        {"abcdefghij", "ABCDEF~1"},
        {"abcdefgh.tx+", "ABCDEF~1.TX_"},
        {"abc.defg", "ABC~1.DEF"},
        {"a.b.c.d", "ABC~1.D"}}},
      {"device names take a tail, names beside them do not",
       {{"con", "CON~1"},
        {"CON.TXT", "CON~1.TXT"},
        {"prn", "PRN~1"},
        {"aux.c", "AUX~1.C"},
        {"nul", "NUL~1"},
        {"clock$", "CLOCK$~1"},
        {"Clock$.x", "CLOCK$~1.X"},
        {"com1", "COM1~1"},
        {"COM9", "COM9~1"},
        {"lpt1.prn", "LPT1~1.PRN"},
        {"LPT9", "LPT9~1"},
        {"COM0", "COM0"},
        {"com10", "COM10"},
        {"lpt", "LPT"},
        {"cons", "CONS"},
        {"clock", "CLOCK"},
        {"nul.x", "NUL~1.X"},
        {"auxx.c", "AUXX.C"}}},
      {"a UTF-8 sequence is one character, a stray byte is one",
       {{"a.\xC3\xA9", "A~1._"},
        {"b.\xF0\x9F\x98\x80", "B~1._"},
        {"c.\xE2\x82\xAC", "C~1._"},
        {"d.\xE9", "D~1._"},
        {"e.\xC0\xAF", "E~1.__"},
        {"f.\xED\xA0\x80", "F~1.___"},
        {"g.\xE2\x82x", "G~1.__X"},
        {"h.\xF4\x90\x80\x80", "H~1.___"},
        {"i.\xC3", "I~1._"},
        {"\xC3\xBCmlaut.txt", "_MLAUT~1.TXT"},
        {"na\xC3\xAFve caf\xC3\xA9", "NA_VEC~1"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "_____~1"}}},
      {"names of only periods and spaces become _ with a tail",
       {{"...", "_~1"}, {"....", "_~2"}, {". .", "_~3"}, {" ", "_~4"}, {"_", "_"}}},
      {"spaces and periods",
       {{"abc. ", "ABC~1"},
        {"a.b.", "A.B"},
        {"a..b", "A~1.B"},
        {".a.b", "A~2.B"},
        {"   x", "X~1"},
        {"x.", "X"},
        {"..abc.txt", "ABC~1.TXT"},
        {"file.c+", "FILE~1.C_"},
        {"abcdefgh+", "ABCDEF~1"},
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"bang!#$%&'()-@^_`{}~", "BANG!#~1"}}},
      {"characters DOS cannot hold become _",
       {{"a\tb", "A_B~1"}, {"del\x7F", "DEL_~1"}, {"x*?\"/:<>\\|", "X_____~1"}, {"1+2,3;4=5[6]", "1_2_3_~1"}}},
      {"every character DOS holds is kept",
       {{"!#$%&'()", "!#$%&'()"}, {"-@^_`{}~", "-@^_`{}~"}, {"it's.{a}", "IT'S.{A}"}}},
      {"entries without an alias keep none from the others",
       {{".", "", false},
        {"..", "", false},
        {"output.kiv", "", false},
        {"OUTPUT.KIV", "OUTPUT.KIV"},
        {"Output.Kiv", "OUTPUT~1.KIV"}}},
  };
  for (const directory_case& row : cases) {
    SCOPED_TRACE(row.label);
    const std::vector<std::string> aliases = aliases_of(row.listing);
    ASSERT_EQ(aliases.size(), row.listing.size());
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      SCOPED_TRACE(row.listing[i].name);
      EXPECT_EQ(aliases[i], row.listing[i].alias);
    }
  }
}

TEST(ShortNames, TwentyThousandNamesOfOneBasisStayDistinctAndShort) {
  std::vector<std::string> names;
  for (int i = 1; i <= 20000; ++i) names.push_back("longfilename" + std::to_string(i) + ".txt");
  const std::vector<std::string> aliases = aliases_of(names);
  ASSERT_EQ(aliases.size(), names.size());
  EXPECT_EQ(aliases[99], "LONG~100.TXT");
  EXPECT_EQ(aliases[999], "LON~1000.TXT");
  EXPECT_EQ(aliases[19999], "LO~20000.TXT");
  EXPECT_EQ(std::set<std::string>(aliases.begin(), aliases.end()).size(), aliases.size());
}

// The cross-check runs the FAT tools from the search path, as a user would,
// or from the system's sbin folders, which a user's path often leaves out
// (mkfs.vfat is there).
std::optional<std::string> program_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory.empty() ? "." : directory) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// One row of "mdir": the short name as the FAT directory holds it, in upper
// case, and the long name beside it where there is one.
struct fat_entry {
  std::string short_name;
  std::string long_name;
};

std::string trimmed_right(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The next field of `line` from `at` on, behind any spaces; `at` moves to
// its end.
std::string next_field(const std::string& line, std::size_t& at) {
  const std::size_t first = std::min(line.find_first_not_of(' ', at), line.size());
  at = std::min(line.find(' ', first), line.size());
  return line.substr(first, at - first);
}

// A row reads "THISIS~1             2 2026-12-20  23:41  thisisatest": name
// and extension in fixed columns, then size, date and time, and the long
// name, where there is one, two spaces behind the time.
std::vector<fat_entry> read_mdir(const std::string& listing) {
  std::vector<fat_entry> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 13 || line[8] != ' ') continue;
    std::size_t at = 12;
    const std::string size = next_field(line, at);
    const std::string date = next_field(line, at);
    const std::string time = next_field(line, at);
    const bool row = !size.empty() && size.find_first_not_of("0123456789") == std::string::npos &&
                     date.find('-') != std::string::npos && time.find(':') != std::string::npos;
    if (!row) continue;
    std::string short_name = trimmed_right(line.substr(0, 8));
    const std::string extension = trimmed_right(line.substr(9, 3));
    if (!extension.empty()) short_name += "." + extension;
    for (char& c : short_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    entries.push_back({short_name, line.size() > at + 2 ? line.substr(at + 2) : ""});
  }
  return entries;
}

// Names that mtools, copying one file after the other, names as our rules
// do: no bytes from 80 hex up, which it maps through a code page; no name
// that fits listed after a long name whose alias it is; none ending in a
// space or in a period behind another period, which it cuts as a name of
// its own; no COMn, LPTn or CLOCK$, which it does not take for devices; no
// apostrophe, which it replaces; no two names equal in upper case, which
// FAT cannot hold side by side.
std::vector<std::string> names_mtools_agrees_on() {
  std::vector<std::string> names = {
      "abcde~10",    "longfi~2.txt", "README.TXT", "thisisatest", "alain.knaff", "prn.txt", ".abc",       "hot+cold",
      "a b c.txt",   "x.tar.gz",     "trailing.",  "MiXeD.Txt",   "   x",        "file.c+", "abc.+",      "a..b",
      ".a.b",        "a. .b",        "..abc.txt",  "abc.defg",    "a.b.c.d",     "a.b",     "semi;colon", "a[b]",
      "a=b",         "!#$%&()",      "-@^_`{}~",   "{a}.~`!",     "back`tick",   "bang!",   "con.txt",    "aux.h",
      "tilde~1.txt", "readme.text",  "abcdefgh+",  "abcdefxyz",   "readme.txt2"};
  for (int i = 1; i <= 12; ++i) names.push_back("longfilename" + std::to_string(i) + ".txt");
  for (int i = 1; i <= 12; ++i) names.push_back("abcdefghij" + std::to_string(i));
  return names;
}

TEST(ShortNames, FatImageMadeByMtoolsGivesTheSameAliases) {
  const std::optional<std::string> mkfs = program_on_path("mkfs.vfat");
  const std::optional<std::string> mcopy = program_on_path("mcopy");
  const std::optional<std::string> mdir = program_on_path("mdir");
  if (!mkfs || !mcopy || !mdir) {
    GTEST_SKIP() << "mkfs.vfat, mcopy or mdir is not installed";
  }

  temporary_directory work;
  const std::vector<std::string> names = names_mtools_agrees_on();
  fs::create_directory(work / "names");
  std::vector<std::string> copy_arguments = {"-i", "disk.img", "-D", "s"};
  for (const std::string& name : names) {
    write_file_bytes(work / "names" / name, "x");
    copy_arguments.push_back("names/" + name);
  }
  copy_arguments.push_back("::");
  // mtools reads no configuration but an empty one of the test's own.
  write_file_bytes(work / "mtoolsrc", "");
  const auto run_tool = [&](const std::string& program, std::vector<std::string> arguments) {
    child_options options;
    options.program = program;
    options.arguments = std::move(arguments);
    options.directory = work.path.string();
    options.environment = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=" + (work / "mtoolsrc").string(), "LC_ALL=C"};
    return run_child(options);
  };

  // A floppy's root with room for every long name's extra entries.
  ASSERT_EQ(run_tool(*mkfs, {"-C", "-r", "512", "disk.img", "1440"}).end.exit_status, 0);
  ASSERT_EQ(run_tool(*mcopy, copy_arguments).end.exit_status, 0);
  const child_run listed = run_tool(*mdir, {"-a", "-i", "disk.img", "::"});
  ASSERT_EQ(listed.end.exit_status, 0);

  const std::vector<fat_entry> entries = read_mdir(listed.output);
  const std::vector<std::string> aliases = aliases_of(names);
  ASSERT_EQ(entries.size(), names.size()) << listed.output;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // A new image lists its entries in the order they were copied.
    if (!entries[i].long_name.empty()) {
      EXPECT_EQ(entries[i].long_name, names[i]);
    }
    EXPECT_EQ(entries[i].short_name, aliases[i]);
  }
}

}  // namespace
