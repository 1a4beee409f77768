// SPDX-License-Identifier: MIT
// The names Windows cannot hold, and the ones beside them that it can.
#include "windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsNames, DevicesInAnyCaseWithOrWithoutAnExtension) {
  // The base name alone decides: "con.tar.gz" counts as "con", and "AUX .c" as "AUX" once the
  // space before the dot is dropped.
  for (const char* name : {"CON", "con", "Prn", "AUX", "nul", "COM0", "com9", "LPT1", "lpt0", "CONIN$", "conout$",
                           "NUL.txt", "con.tar.gz", "AUX .c", "COM1  ", "LPT9..", "nul ."}) {
    EXPECT_FALSE(kivunpack::windows_name_refusal(name).empty()) << name;
  }
  // Near misses: COM10 has a digit too many, LPT has none, CONIN lacks its "$", and ".CON" has
  // nothing before its first dot.
  for (const char* name : {"CONSOLE", "NULL.TXT", "COM10", "LPT", "COMA", "XCON", "CON-1", "AUX_", ".CON", "PRN1",
                           "CONIN", "CONOUT$X", "caf\xC3\xA9"}) {
    EXPECT_EQ(kivunpack::windows_name_refusal(name), "") << name;
  }
}

TEST(WindowsNames, CharactersAndEndsThatWindowsRefuses) {
  for (const char* name : {"a<b", "a>b", "a:b", "say \"hi\"", "a|b", "why?", "*.txt", "a\x01", "tab\there", "\x1F",
                           "dot.", "space ", "..."}) {
    EXPECT_FALSE(kivunpack::windows_name_refusal(name).empty()) << name;
  }
  // A dot or space is refused only at the end, and byte 0x7F passes although 0x1F does not.
  for (const char* name : {"a b", ".hidden", "a.b.c", "[x]", "#%&'()+,;=@^`{}~", "\x7F"}) {
    EXPECT_EQ(kivunpack::windows_name_refusal(name), "") << name;
  }
}

}  // namespace
