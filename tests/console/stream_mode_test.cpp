// SPDX-License-Identifier: MIT
// Stream mode, byte for byte: what a redirected standard output receives.

#include "console.h"
#include "console_script.h"
#include "grid_display.h"
#include "output_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace vosket;

// The grid only lends its 80 by 25 and must show nothing of the stream.
void start_stream() {
  start_console_on(output_mode::stream, grid_display(80, 25, 25, 1));
}

std::string text_of(std::size_t length, char byte) {
  return std::string(length, byte);
}

// The stream counts a column of its own, and a text that does not fit in what is left of the 80 is
// put behind a CR LF instead of being split. Each case compares all the bytes, so a line end too
// many or too few shows.
TEST(StreamMode, PrintsGiveExactlyTheseBytes) {
  struct stream_case {
    const char* label;
    std::function<void()> prints;
    std::string bytes;
  };
  const stream_case cases[] = {
      {"an empty line", [] { print_line(""); }, "\r\n"},
      {"a line of exactly the width", [] { print_line(text_of(80, 'a')); }, text_of(80, 'a') + "\r\n"},
      {"a text that does not fit starts a new line",
       [] {
         // 3 + 78 = 81, one column too many, so the CR LF comes before the first b.
         print_text("abc");
         print_text(text_of(78, 'b'));
       },
       "abc\r\n" + text_of(78, 'b')},
      {"a full line takes nothing more, not even an empty text",
       [] {
         // The two prints behind the full row give one CR LF between them: it puts the column back
         // to 1, where the f fits.
         print_text(text_of(80, 'e'));
         print_text("");
         print_text("f");
       },
       text_of(80, 'e') + "\r\nf"},
      {"past the width only an empty text fails to fit",
       [] {
         // A text wider than the row goes out unbroken, and gets no line end before it when it
         // starts in column 1.
         print_text(text_of(100, 'c'));
         print_text("");
         print_text("d");
       },
       text_of(100, 'c') + "\r\nd"},
      {"CR and LF each become CR LF, NUL is dropped", [] { print_line(std::string("a\rb\nc\0d", 7)); },
       "a\r\nb\r\nc"
       "d\r\n"},
      {"a NUL takes no column",
       [] {
         // The x's leave just one column, which the y takes. If the NULs counted, that column
         // would be used up.
         print_text(text_of(79, 'x') + std::string(3, '\0'));
         print_text("y");
       },
       text_of(79, 'x') + "y"},
      {"11 and 12 start the column again, other controls pass as they are",
       [] {
         // Byte 11 comes last, so the 80 k's start in column 1. In any other column they would not
         // fit and a CR LF would come before them.
         print_text(text_of(70, 'h') +
                    "\x0c"
                    "jj\x07\x1c\x1d\x1e\x1f\x0b");
         print_text(text_of(80, 'k'));
       },
       text_of(70, 'h') +
           "\x0c"
           "jj\x07\x1c\x1d\x1e\x1f\x0b" +
           text_of(80, 'k')},
      {"bytes above 127 pass unchanged", [] { print_text("\x82\xff\x7f"); }, "\x82\xff\x7f"},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.label);
    output_capture capture;
    // Starting again puts the stream's column back to 1, so no case depends on where the one
    // before it stopped.
    start_stream();
    c.prints();
    EXPECT_EQ(capture.bytes, c.bytes) << c.label;
  }
}

// The stream's column cannot be read, as cursor_column() gives the screen's, so it is found by
// filling the row: what is left must just fit, and one byte more must bring a line end.
TEST(StreamMode, ATabMovesTheStreamColumnToTheNextStop) {
  struct tab_case {
    const char* before;
    // Counted from 1, with stops at 9, 17 and 25. A tab in the column right before a stop passes
    // that stop: seven bytes leave column 8, and the tab goes to 17, not 9.
    int column;  // after the tab
  };
  const tab_case cases[] = {{"\t", 9},          {"123456\t", 9},          {"1234567\t", 17},
                            {"12345678\t", 17}, {"12345678901234\t", 17}, {"123456789012345\t", 25}};
  for (const tab_case& c : cases) {
    for (const int extra : {0, 1}) {
      SCOPED_TRACE(std::string(c.before) + (extra ? " and one more" : ""));
      output_capture capture;
      start_stream();
      print_text(c.before);
      // After "\t" the column is 9, so 80 - 8 = 72 bytes fit and 73 do not.
      const std::string rest = text_of(static_cast<std::size_t>(80 - (c.column - 1) + extra), 'g');
      print_text(rest);
      EXPECT_EQ(capture.bytes, std::string(c.before) + (extra ? "\r\n" : "") + rest) << c.before << extra;
    }
  }
}

TEST(StreamMode, TheProgressLineIsNeverEnded) {
  output_capture capture;
  start_stream();
  print_line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  const int column = cursor_column();
  EXPECT_EQ(column, 1);  // the screen's cursor, which the stream leaves alone
  capture.take();
  std::size_t shown = 0;
  // The call leaves the length of the name in shown, and the next call blanks two columns for each
  // byte of it: 6 for "abcdef" gives the 12 blanks before "xy".
  show_progress_name(column, shown, "abcdef");
  show_progress_name(column, shown, "xy");
  EXPECT_EQ(capture.take(), "   abcdef" + text_of(12, ' ') + "   xy");

  start_stream();
  // The count belongs to the caller, so a new start of the console does not clear it.
  shown = 0;
  show_progress_name(column, shown, text_of(41, 'n'));
  EXPECT_EQ(capture.take(), "   " + text_of(41, 'n'));
  // Of the 41 blanks, 18 fit behind the name and the rest start a new line.
  show_progress_name(column, shown, "z");
  // The blanks go out in pairs. The name ends in column 44, so 18 pairs fill the 36 columns left,
  // and the other 23 give 46 blanks on the new line.
  EXPECT_EQ(capture.take(), text_of(36, ' ') + "\r\n" + text_of(46, ' ') + "   z");
  show_progress_name(column, shown, "x\ty");
  EXPECT_EQ(capture.take(),
            "  "
            "   x\ty");
  EXPECT_FALSE(grid().taken_over);
  EXPECT_EQ(grid().bells, 0);
}

TEST(StreamMode, EachPrintIsHandedOnWholeAndCursorMovesHandOnNothing) {
  output_capture capture;
  start_stream();
  print_line("one\ttwo");
  print_text("three");
  show_progress(1, 50, "four", true, test_site);
  move_cursor(3, 7, test_site);
  // One each for the line with its end, the text and the progress display; the cursor move adds
  // none.
  EXPECT_EQ(capture.gathers, 3);
  EXPECT_EQ(capture.writes, 0);  // the host writes gathered bytes out itself
  EXPECT_EQ(cursor_column(), 7);
  // The row is not full here, so the empty text brings no line end and there is nothing to hand
  // on.
  print_text("");
  EXPECT_EQ(capture.gathers, 3);
}

// show_progress must give the stream exactly what the calls it stands for
// give, across line ends, tabs and a stream column past the edge.
TEST(StreamMode, AProgressDisplayGivesWhatItsCallsGive) {
  struct display_case {
    const char* label;
    std::string before;
    std::size_t blanked;
    std::string name;
  };
  const display_case cases[] = {
      {"blanks from column 1", "", 45, "a"},
      {"blanks behind a name", "   " + text_of(41, 'n'), 41, "b"},
      {"a name that fills the row exactly", "", 0, text_of(77, 'a')},
      {"a name wider than the row", "", 3, text_of(90, 'b')},
      {"a tab in the name", "abc", 20, "x\ty"},
      {"line ends in the name", "", 5, "a\rb\n"},
      {"dropped NULs", "", 10, std::string("a\0b", 3)},
      {"a stream column past 255", text_of(250, 'w'), 10, "zz"},
      {"the empty name", "abc", 7, ""},
      {"no blanks at all", "abc", 0, "c"},
  };
  for (const display_case& c : cases) {
    SCOPED_TRACE(c.label);
    output_capture capture;
    start_stream();
    print_text(c.before);
    std::size_t shown = c.blanked;
    show_progress_call_by_call(1, shown, c.name);
    // The bar makes the column left behind visible: after a name that fills the row it must bring
    // a line end in both ways of printing.
    print_text("|");
    const std::string call_by_call = capture.take();
    // A plain name gives the same whether it is vouched plain or looked at.
    for (bool vouch_plain : {true, false}) {
      start_stream();
      print_text(c.before);
      const int gathers = capture.gathers;
      // The call before has overwritten the count, so each round needs it set again.
      shown = c.blanked;
      show_progress_name(1, shown, c.name, vouch_plain);
      EXPECT_EQ(capture.gathers, gathers + 1) << c.label;
      print_text("|");
      EXPECT_EQ(capture.take(), call_by_call) << c.label << vouch_plain;
    }
  }
}

// The column moves on even though the bytes are lost: 78 + 3 is past 80, so the b's still get
// their CR LF.
TEST(StreamMode, ARefusedWriteIsLostAndTheRunGoesOn) {
  output_capture capture;
  start_stream();
  capture.refuse = true;
  print_text(text_of(78, 'a'));
  capture.refuse = false;
  print_text("bbb");
  EXPECT_EQ(capture.bytes, "\r\nbbb");
}

TEST(StreamMode, TheEndOfTheRunPrintsNothing) {
  output_capture capture;
  start_stream();
  print_text("last");
  restore_console();
  follow_report_line_end();
  EXPECT_EQ(capture.bytes, "last");
  EXPECT_FALSE(grid().given_back);
}

}  // namespace
