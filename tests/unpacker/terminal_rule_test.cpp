// SPDX-License-Identifier: MIT
// The one rule for names that both tools show: a table of hostile names,
// each as kivpack shows it on a terminal ("?" for what does not print) and
// as kivunpack shows it anywhere (octal escapes, "/" and quotes escaped
// too), byte for byte, in a UTF-8 locale; then the same names in a real
// listing, which must tell every one of them apart.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "terminal_text.h"
#include "tool_launcher.h"
#include "tree_position.h"
#include "unpack_support.h"
#include "windows_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

struct shown_name {
  const char* label;
  std::string name;
  std::string on_kivpack_terminal;
  std::string by_kivunpack;
};

const shown_name names[] = {
    {"C1 CSI as UTF-8",
     "a\xC2\x9B"
     "1G\xC2\x9B"
     "2K",
     "a??1G??2K", "a\\302\\2331G\\302\\2332K"},
    {"C1 CSI as a byte",
     "b\x9B"
     "2K",
     "b?2K", "b\\2332K"},
    {"right-to-left override", "c\xE2\x80\xAEtxt.exe", "c???txt.exe", "c\\342\\200\\256txt.exe"},
    {"first strong isolate", "d\xE2\x81\xA8x", "d???x", "d\\342\\201\\250x"},
    {"invalid UTF-8 80", "x\x80", "x?", "x\\200"},
    {"invalid UTF-8 81", "x\x81", "x?", "x\\201"},
    {"sequence cut short", "cut\xE2\x82", "cut??", "cut\\342\\202"},
    {"ESC", "e\x1B[2J", "e?[2J", "e\\033[2J"},
    {"DEL", "f\x7F", "f?", "f\\177"},
    {"a slash", "DOCS/G", "DOCS/G", "DOCS\\057G"},
    {"quotes", "say \"hi\"", "say \"hi\"", "say \\\"hi\\\""},
    {"a backslash", "a\\b", "a\\b", "a\\\\b"},
    {"printable UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    // What the C library calls printable, but prints as nothing, or turns
    // or breaks the text around it: Unicode's Cf, Zl and Zp.
    {"soft hyphen", "g\xC2\xAD.txt", "g??.txt", "g\\302\\255.txt"},
    {"Arabic letter mark", "h\xD8\x9Cx", "h??x", "h\\330\\234x"},
    {"zero width space", "a\xE2\x80\x8B.txt", "a???.txt", "a\\342\\200\\213.txt"},
    {"right-to-left mark", "i\xE2\x80\x8Fx", "i???x", "i\\342\\200\\217x"},
    {"line separator", "j\xE2\x80\xA8x", "j???x", "j\\342\\200\\250x"},
    {"paragraph separator", "k\xE2\x80\xA9x", "k???x", "k\\342\\200\\251x"},
    {"word joiner", "l\xE2\x81\xA0x", "l???x", "l\\342\\201\\240x"},
    {"nominal digit shapes", "m\xE2\x81\xAFx", "m???x", "m\\342\\201\\257x"},
    {"byte order mark",
     "\xEF\xBB\xBF"
     "a.txt",
     "???a.txt", "\\357\\273\\277a.txt"},
    {"Kaithi number sign, beyond 16 bits", "n\xF0\x91\x82\xBDx", "n????x", "n\\360\\221\\202\\275x"},
    {"cancel tag, the last range's end", "o\xF3\xA0\x81\xBFx", "o????x", "o\\363\\240\\201\\277x"},
    // Next to the ranges, printable.
    {"hyphen beside the separators", "p\xE2\x80\x90x", "p\xE2\x80\x90x", "p\xE2\x80\x90x"},
    {"narrow no-break space after the overrides", "q\xE2\x80\xAFx", "q\xE2\x80\xAFx", "q\xE2\x80\xAFx"},
};

TEST(TerminalRule, BothToolsShowEachNameByTheOneRule) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "the C.UTF-8 locale is missing";
  for (const shown_name& row : names) {
    SCOPED_TRACE(row.label);
    std::string kivpack;
    common::append_printable_name(kivpack, row.name);
    EXPECT_EQ(kivpack, row.on_kivpack_terminal);
    std::string kivunpack;
    common::append_escaped_text(kivunpack, row.name, true);
    EXPECT_EQ(kivunpack, row.by_kivunpack);
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST(TerminalRule, NoTwoNamesListAlike) {
  std::string archive = archive_start();
  std::string expected;
  std::size_t skipped = 0;
  for (const shown_name& row : names) {
    archive += file_record(row.name, "");
    // Names that are not plain are listed, marked as extraction skips them.
    // Windows reads them as UTF-8 only when asked to, and holds fewer.
    const bool plain =
        kivunpack::is_plain_name(row.name) &&
        (!windows_tools_under_test() || (is_utf8(row.name) && kivunpack::windows_name_refusal(row.name).empty()));
    skipped += plain ? 0 : 1;
    expected +=
        "---A          0 2001-01-01 12:00:00 " + std::string(plain ? "        " : "skipped ") + row.by_kivunpack + "\n";
  }
  // A directory DOCS holding G, beside the file named "DOCS/G".
  archive += directory_start("DOCS") + file_record("G", "") + directory_end + archive_end;
  expected +=
      "D---                                        DOCS/\n"
      "---A          0 2001-01-01 12:00:00         DOCS/G\n";
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive);
  std::vector<std::string> arguments = {"-l", "a.kiv"};
  // Windows reads names in the OEM code page unless asked for another.
  if (windows_tools_under_test()) arguments.insert(arguments.begin(), {"-O", "UTF-8"});
  const tool_run run = run_tool(dir.path, arguments);
  EXPECT_EQ(run.output, expected + std::to_string(std::size(names) + 1 - skipped) +
                            " files, 1 directories, total 0 bytes; extraction skips " + std::to_string(skipped) +
                            " more entries\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
