// SPDX-License-Identifier: MIT
// -O on the real binary: names stored in a DOS code page list, match,
// extract and compare in the user's character set; a name that does not
// convert keeps its bytes, with a warning, and the run goes on.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// "CAFé.TXT" in CP437 (82 hex is é) and, in CP866, "Привет.TXT" in a
// directory "ДОК".
const std::string cp437_name = "CAF\x82.TXT";
// As UTF-8 these names are the same letters at two bytes each: 84 hex is Д in CP866 and becomes D0
// 94, 8E is О and becomes D0 9E.
const std::string cp866_directory = "\x84\x8E\x8A";
const std::string cp866_name = "\x8F\xE0\xA8\xA2\xA5\xE2.TXT";
// What the tool should print once it has converted the names to UTF-8. The ASCII part, such as
// ".TXT", is the same in each of these sets, so only the bytes from 80 hex up change.
const std::string cafe = "CAF\xC3\xA9.TXT";
const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.TXT";
const std::string dok = "\xD0\x94\xD0\x9E\xD0\x9A";

struct charset_case {
  std::string label;
  std::string archive;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string output;
  std::string errors;
  int status;
  bool posix_only = false;  // a locale, a character set of iconv's
};

TEST(Charset, DosNamesComeOutInTheUsersCharacterSet) {
  const std::string cp437 = archive_start() + file_record(cp437_name, "cafe") + archive_end;
  const std::string cp866 = archive_start() + directory_start(cp866_directory) + file_record(cp866_name, "hello") +
                            directory_end + file_record("PLAIN.TXT", "plain") + archive_end;
  const charset_case rows[] = {
      {"CP437 listed",
       cp437,
       {"-l", "-O", "CP437", "a.kiv"},
       {},
       "---A          4 2001-01-01 12:00:00         " + cafe + "\n1 files, 0 directories, total 4 bytes\n",
       "",
       0},
      {"without -O", cp437, {"-1", "a.kiv"}, {}, per_system("CAF\\202.TXT", cafe) + "\n", "", 0},
      {"CP437 raw", cp437, {"-0", "-OCP437", "a.kiv"}, {}, cafe + '\0', "", 0},
      {"CP866 listed",
       cp866,
       {"-1", "-O", "cp866", "a.kiv"},
       {},
       dok + "/\n" + dok + "/" + privet + "\nPLAIN.TXT\n",
       "",
       0},
      {"CP866 chosen by a pattern",
       cp866,
       {"-p", "-O", "CP866", "a.kiv", "*/\xD0\x9F\xD1\x80\xD0\xB8*"},
       {},
       "hello",
       "",
       0},
      {"no such character in the locale",
       cp437,
       {"-1", "-O", "CP437", "a.kiv"},
       {"LC_ALL=C"},
       "CAF\\202.TXT\n",
       "kivunpack: \"CAF\\202.TXT\" does not convert from CP437; its bytes are kept\n",
       0,
       true},
      {"not in the character set",
       archive_start() + file_record("\xFF.TXT", "x") + archive_end,
       {"-1", "-O", "UTF-8", "a.kiv"},
       {},
       "\\377.TXT\n",
       "kivunpack: \"\\377.TXT\" does not convert from UTF-8; its bytes are kept\n",
       0,
       true},
  };
  for (const charset_case& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.posix_only && windows_tools_under_test()) continue;
    temporary_directory dir;
    write_file_bytes(dir / "a.kiv", row.archive);
    tool_options options;
    options.environment = row.environment;
    const tool_run run = run_tool(dir.path, row.arguments, options);
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(run.status, row.status);
  }
}

// The first run writes the tree under converted names, and the second must arrive at the same
// names to find the files, so both are given the same -O.
TEST(Charset, ExtractionAndComparisonUseTheConvertedNames) {
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + directory_start(cp866_directory) +
                                      file_record(cp866_name, "hello") + directory_end +
                                      file_record(cp437_name, "cafe") + archive_end);
  const tool_run extracted = run_tool(dir.path, {"-q", "-O", "CP866", "-d", "out", "a.kiv"});
  EXPECT_EQ(extracted.status, 0) << extracted.errors;
  // 82 hex is В in CP866: the code page decides what the bytes are.
  const std::string in_cp866 = "CAF\xD0\x92.TXT";
  // In the picture a directory is a key ending in "/" with an empty value, and a file maps to its
  // contents. The maps must be equal, so an extra entry under an unconverted name would fail too.
  EXPECT_EQ(tree_picture(dir / "out"),
            (std::map<std::string, std::string>{{dok + "/", ""}, {dok + "/" + privet, "hello"}, {in_cp866, "cafe"}}));
  const tool_run compared = run_tool(dir.path, {"--compare", "-O", "CP866", "-d", "out", "a.kiv"});
  EXPECT_EQ(compared.output, "2 files, 1 directories compared, 0 differences\n");
  EXPECT_EQ(compared.status, 0);
}

}  // namespace
