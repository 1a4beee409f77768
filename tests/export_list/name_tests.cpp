// SPDX-License-Identifier: MIT
// From a definition line to its fate: the name it yields and whether the
// ignore list leaves it out: containment, byte for byte, of any entry.

#include "export_list.h"
#include "ignore_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vosket;

using namespace std::string_literals;

// One definition line with the ignore list it is tested against, and the two results expected. The
// list is applied to the name taken from the line, not to the line itself.
struct line_case {
  const char* label;
  // A std::string, so that a line can hold NUL bytes. The cases with NULs need the s suffix, since
  // a plain literal would end at the first one.
  std::string line;
  std::vector<std::string> entries;
  std::string name;
  bool ignored;
};

TEST(DefinitionLine, GivesItsNameAndItsIgnoreTest) {
  // Only the space counts as blank: leading ones are skipped and the next one ends the name, so "
  // draw  12  " gives "draw", and an entry that holds a space can never hit. An empty entry hits
  // every name but the empty one. The overlapping entries check that a failed match loses nothing:
  // in "abce", "abcd" fails at the e, yet "bce", begun one byte later, is complete there.
  const line_case cases[] = {
      {"spaces around and inside", "   draw  12  ", {}, "draw", false},
      {"no space: the whole line", "draw=paint", {}, "draw=paint", false},
      {"cut at the first space", "draw=paint 3", {}, "draw=paint", false},
      {"tabs are ordinary bytes", "\tdraw\t12", {}, "\tdraw\t12", false},
      {"a high byte is not blank",
       "\xa0"
       "draw \xa0",
       {},
       "\xa0"
       "draw",
       false},
      {"empty line", "", {}, "", false},
      {"spaces only", "    ", {"x", ""}, "", false},
      {"an empty entry, a name", " a ", {"zz", ""}, "a", true},
      {"a comment line gives ;", "; extra names", {";"}, ";", true},
      {"containment at the start", "  draw_line @3", {"draw"}, "draw_line", true},
      {"containment at the end", "_draw", {"draw"}, "_draw", true},
      {"containment inside", "redraw_all", {"draw"}, "redraw_all", true},
      {"case differs", "draw", {"Draw"}, "draw", false},
      {"an entry with a space never hits", "draw_line", {"draw "}, "draw_line", false},
      {"an entry longer than the name", "draw", {"draw_"}, "draw", false},
      {"the hit need not be the first entry", "blit_masked", {"draw", "sprite", "mask"}, "blit_masked", true},
      {"no entries", "draw", {}, "draw", false},
      {"slashes", "a//b", {"//"}, "a//b", true},
      {"overlapping entries", "abce", {"abcd", "bce"}, "abce", true},
      {"a shorter entry inside a longer one", "abcy", {"abcx", "c"}, "abcy", true},
      {"partial overlaps only", "abababc", {"ababd", "bac"}, "abababc", false},
      {"an entry and its extension", "xab", {"ab", "abc"}, "xab", true},
      {"an entry inside another", "zab", {"xabx", "ab"}, "zab", true},
      {"duplicate entries", "cab", {"ab", "ab"}, "cab", true},
      {"high bytes", "a\xff\x80", {"\xff\x80"}, "a\xff\x80", true},
      {"high bytes differ", "a\xff\x81", {"\xff\x80"}, "a\xff\x81", false},
      {"NUL bytes", "xa\0b"s, {"a\0b"s}, "xa\0b"s, true},
      {"a NUL byte between", "a\0b"s, {"ab"}, "a\0b"s, false},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A view owns no bytes, so the line must outlive it; c refers to the element in cases, which
    // does.
    std::string_view name = extract_name(c.line);
    EXPECT_EQ(name, c.name) << c.label;
    // The test is built anew for each line and lives until the end of this expression, long enough
    // for is_ignored to use it.
    EXPECT_EQ(is_ignored(build_ignore_test(c.entries, call_site::build_ignore_test), name), c.ignored) << c.label;
  }
}

}  // namespace
