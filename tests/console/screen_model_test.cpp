// SPDX-License-Identifier: MIT
// The screen model, read back from the grid: what each print puts where,
// where the cursor goes, when the scrolling area scrolls.

#include "console.h"
#include "console_script.h"
#include "grid_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

using namespace vosket;

// Loops call this once per case, so that cells, counters and any pending stop start afresh.
void start_on_grid(int width, int height, int row = 1, int column = 1) {
  start_console_on(output_mode::screen, grid_display(width, height, row, column));
}

// The console's cursor, as the grid saw it after the last operation.
std::pair<int, int> cursor() {
  // Not the same as cursor_column(): after a full row the grid can hold a column one past the
  // width, where cursor_column() gives 1.
  return {grid().shown_row, grid().shown_column};
}

TEST(ScreenModel, AnEmptyTextChangesNothingAndAnEmptyLineOnlyEndsTheLine) {
  start_on_grid(10, 5);
  print_text("");
  EXPECT_FALSE(grid().taken_over);
  print_line("");
  EXPECT_EQ(cursor(), std::pair(2, 1));
  // The colour flag tells an untouched cell from a placed space, which grid_row cannot: the line
  // end put no blanks on the screen.
  for (int row = 1; row <= 5; ++row) EXPECT_FALSE(grid().cell(row, 1).normal_colour) << row;
}

TEST(ScreenModel, ALineOfExactlyTheWidthUsesOneRow) {
  start_on_grid(10, 5);
  print_line("0123456789");
  EXPECT_EQ(grid_row(1), "0123456789");
  EXPECT_EQ(grid_row(2), "");
  EXPECT_EQ(cursor(), std::pair(2, 1));
}

TEST(ScreenModel, ATextThatEndsInTheLastColumnWaitsForTheNextCharacter) {
  start_on_grid(10, 5);
  print_text("0123456789");
  // The answer is 1 although the row has not been left yet. The wrap is still pending, and the
  // line end below uses it up.
  EXPECT_EQ(cursor_column(), 1);
  print_line("");  // one row down, not two
  EXPECT_EQ(cursor(), std::pair(2, 1));

  print_text("abcdefghij");
  // Naming a column drops the pending wrap. With the row omitted the cursor stays on row 2, so X
  // replaces the c there.
  move_cursor(std::nullopt, 3, test_site);  // stays on the row it filled
  EXPECT_EQ(cursor(), std::pair(2, 3));
  print_text("X");
  EXPECT_EQ(grid_row(2), "abXdefghij");
  EXPECT_EQ(grid_row(3), "");
}

TEST(ScreenModel, ATextThatDoesNotFitStartsOnTheNextRow) {
  start_on_grid(10, 5);
  print_text("abc");
  // 3 + 7 characters end in column 10. A fit check that wanted a spare column would move this text
  // down and break the check of row 1.
  print_text("1234567");  // fits exactly
  print_text("12345678");
  EXPECT_EQ(grid_row(1), "abc1234567");
  EXPECT_EQ(grid_row(2), "12345678");
  EXPECT_EQ(cursor(), std::pair(2, 9));
}

TEST(ScreenModel, ATextLongerThanTheRowWrapsFromColumnOne) {
  start_on_grid(10, 5);
  print_text("0123456789AB");
  EXPECT_EQ(grid_row(1), "0123456789");
  EXPECT_EQ(grid_row(2), "AB");
  EXPECT_EQ(cursor(), std::pair(2, 3));
}

TEST(ScreenModel, ALineEndOnTheBottomRowScrollsTheAreaAndNeverTheLastRow) {
  start_on_grid(10, 4);
  fill_grid_row(4, "status");
  // The area has three rows. The ends of "three" and "four" both fall on row 3 and scroll once
  // each, which leaves "three" on row 1 and "four" on row 2.
  for (const char* text : {"one", "two", "three", "four"}) print_line(text);
  EXPECT_EQ(grid_row(1), "three");
  EXPECT_EQ(grid_row(2), "four");
  EXPECT_EQ(grid_row(3), "");
  // No text reached column 10, so its colour can come only from the blanking of the new row.
  EXPECT_TRUE(grid().cell(3, 10).normal_colour);  // the new row in the text colours
  EXPECT_EQ(grid_row(4), "status");
  EXPECT_FALSE(grid().cell(4, 1).normal_colour);
  EXPECT_EQ(cursor(), std::pair(3, 1));
  EXPECT_EQ(grid().scrolls, 2);
}

TEST(ScreenModel, ACursorThatStartsOnTheLastRowCostsOneScrollAtTheFirstAction) {
  start_on_grid(10, 4, 4, 5);
  for (int row = 1; row <= 4; ++row) fill_grid_row(row, "row " + std::to_string(row));
  EXPECT_EQ(cursor_column(), 5);
  EXPECT_EQ(grid().scrolls, 0);  // reading the cursor is no action
  print_text("x");
  // The second print shows that the scroll is not repeated: x and y stand side by side in columns
  // 5 and 6 of row 3, the column kept from the start.
  print_text("y");
  EXPECT_EQ(grid().scrolls, 1);
  EXPECT_EQ(grid_row(1), "row 2");
  EXPECT_EQ(grid_row(2), "row 3");
  EXPECT_EQ(grid_row(3), "    xy");
  EXPECT_EQ(grid_row(4), "row 4");

  start_on_grid(10, 4, 4, 1);  // a cursor move is an action too
  move_cursor(std::nullopt, 3, test_site);
  EXPECT_EQ(grid().scrolls, 1);
  EXPECT_EQ(cursor(), std::pair(3, 3));
}

TEST(ScreenModel, TheCursorColumnIsWhereTheNextCharacterGoes) {
  start_on_grid(10, 5);
  print_text("abc");
  EXPECT_EQ(cursor_column(), 4);
  print_line("de");
  EXPECT_EQ(cursor_column(), 1);
  print_text("0123456789");
  EXPECT_EQ(cursor_column(), 1);
}

TEST(ScreenModel, AnOmittedRowOrColumnKeepsItsValue) {
  start_on_grid(10, 5);
  print_text("0123456789");  // past the right edge
  // The omitted row is the one that was filled, row 1, and not row 2 where the next character
  // would have gone.
  move_cursor(std::nullopt, 4, test_site);
  EXPECT_EQ(cursor(), std::pair(1, 4));
  move_cursor(3, std::nullopt, test_site);
  EXPECT_EQ(cursor(), std::pair(3, 4));
  // A cursor move may reach the last row, although scrolling and blanking leave that row alone.
  move_cursor(5, 10, test_site);  // the last row and column are on the screen
  EXPECT_EQ(cursor(), std::pair(5, 10));
}

TEST(ScreenModelDeathTest, ACursorMoveOffTheScreenIsAnIllegalFunctionCall) {
  // This style runs the test binary again for each death test, so the child does not start from a
  // fork of the parent's state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // On a 10 by 5 grid the limits are columns 1 to 10 and rows 1 to 5. Each case breaks one of
  // them, at 0, one past the end or -1, with the other value omitted or in range.
  const std::pair<std::optional<int>, std::optional<int>> outside[] = {
      {std::nullopt, 0}, {std::nullopt, 11}, {0, std::nullopt}, {6, std::nullopt}, {-1, 1}, {1, -1}};
  for (const auto& [row, column] : outside) {
    // 99 marks an omitted value in the messages; it is not passed to the call.
    SCOPED_TRACE(std::to_string(row.value_or(99)) + "," + std::to_string(column.value_or(99)));
    // The predicate takes any exit status, so the message decides. If dup2 fails, the abort passes
    // the predicate, but the missing message still fails the test.
    EXPECT_EXIT(
        {
          // The report goes to standard error, where the death test reads it.
          if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) std::abort();
          start_on_grid(10, 5);
          move_cursor(row, column, test_site);
        },
        [](int) { return true; }, "Illegal function call in module VOSKET   at address 1A4F:0F01")
        << row.value_or(99) << "," << column.value_or(99);
  }
}

TEST(ScreenModel, TabsPlaceSpacesUpToTheNextStopAndWrapLikeText) {
  struct tab_case {
    const char* before;
    int row;
    int column;
  };
  // The row is 16 wide, with stops at columns 9 and 17. From column 9 a tab places eight spaces
  // and leaves the cursor at 17, past the edge. After 16 characters the wrap comes first, then
  // eight spaces on row 2.
  const tab_case cases[] = {
      {"", 1, 9},                  // at least one space, from column 1
      {"1234567", 1, 9},           // from column 8
      {"12345678", 1, 17},         // from column 9
      {"1234567890123456", 2, 9},  // past the right edge: wraps, then on to 9
  };
  for (const tab_case& c : cases) {
    SCOPED_TRACE(c.before);
    start_on_grid(16, 5);
    // Old x's under the tab show that it writes spaces in the text colours instead of just moving
    // the cursor over them.
    fill_grid_row(1, "xxxxxxxxxxxxxxxx");
    fill_grid_row(2, "xxxxxxxxxxxxxxxx");
    print_text(std::string(c.before) + "\t");
    EXPECT_EQ(cursor(), std::pair(c.row, c.column)) << c.before;
    // The cell before the cursor is the last space that the tab placed.
    EXPECT_EQ(grid().cell(c.row, c.column - 1).byte, ' ') << c.before;
    EXPECT_TRUE(grid().cell(c.row, c.column - 1).normal_colour) << c.before;
  }
}

TEST(ScreenModel, ControlBytesMoveTheCursorWithinTheirLimits) {
  struct control_case {
    const char* label;
    int row;
    int column;
    char byte;
    int end_row;
    int end_column;
  };
  // 10 by 5: the scrolling area is rows 1 to 4.
  const control_case cases[] = {
      {"bell", 2, 3, '\x07', 2, 3},
      {"line feed", 2, 3, '\x0a', 3, 1},
      {"carriage return", 2, 3, '\x0d', 3, 1},
      {"line end from the last row", 5, 3, '\x0a', 4, 1},
      {"home", 3, 4, '\x0b', 1, 1},
      {"right", 2, 3, '\x1c', 2, 4},
      {"right off the row", 3, 10, '\x1c', 4, 1},
      {"right off the bottom row", 4, 10, '\x1c', 4, 10},
      {"right off the last row", 5, 10, '\x1c', 5, 10},
      {"left", 2, 3, '\x1d', 2, 2},
      {"left off the row", 2, 1, '\x1d', 1, 10},
      {"left off the top row", 1, 1, '\x1d', 1, 1},
      {"left off the last row", 5, 1, '\x1d', 5, 1},
      {"up", 2, 3, '\x1e', 1, 3},
      {"up from the top row", 1, 3, '\x1e', 1, 3},
      {"up from the last row", 5, 3, '\x1e', 5, 3},
      {"down", 3, 3, '\x1f', 4, 3},
      {"down from the bottom row", 4, 3, '\x1f', 4, 3},
      {"down from the last row", 5, 3, '\x1f', 5, 3},
  };
  for (const control_case& c : cases) {
    SCOPED_TRACE(c.label);
    start_on_grid(10, 5);
    // The run starts on row 1, so going to row 5 by a move costs no scroll. The single scroll in
    // the "last row" case therefore belongs to the line end.
    move_cursor(c.row, c.column, test_site);
    print_text(std::string(1, c.byte));
    EXPECT_EQ(cursor(), std::pair(c.end_row, c.end_column)) << c.label;
    EXPECT_EQ(grid().bells, c.byte == '\x07' ? 1 : 0) << c.label;
    // The label is a char pointer; making one side a std::string compares the text and not the
    // addresses.
    EXPECT_EQ(grid().scrolls, c.label == std::string("line end from the last row") ? 1 : 0) << c.label;
    // A control byte leaves no glyph behind, wherever the cursor goes.
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(grid_row(row), "") << c.label;
  }
}

TEST(ScreenModel, AFormFeedBlanksTheScrollingAreaOnly) {
  start_on_grid(10, 4);
  for (int row = 1; row <= 4; ++row) fill_grid_row(row, "old");
  // The literal is split because a hex escape takes in every hex digit after it, and c is one.
  // "ab" is blanked by the form feed, then c goes to the home position.
  print_text(
      "ab\x0c"
      "c");
  for (int row = 2; row <= 3; ++row) EXPECT_EQ(grid_row(row), "") << row;
  EXPECT_TRUE(grid().cell(3, 1).normal_colour);
  EXPECT_EQ(grid_row(1), "c");
  EXPECT_EQ(grid_row(4), "old");
  EXPECT_EQ(cursor(), std::pair(1, 2));
}

TEST(ScreenModel, EveryOtherByteIsPlacedAsACharacter) {
  start_on_grid(10, 5);
  // The length is given because the first byte is zero and would otherwise end the string at once.
  const std::string bytes("\x00\x08\x1b\x7f\xff", 5);
  print_text(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(grid().cell(1, static_cast<int>(i) + 1).byte, static_cast<unsigned char>(bytes[i])) << i;
  EXPECT_EQ(cursor(), std::pair(1, 6));
}

// The progress line on an 80-column screen, from column 1 of row 3.
struct progress_line {
  // Length of the name shown last, carried from one show to the next: it sets how much is blanked
  // before the new name.
  std::size_t shown = 0;
  progress_line() {
    start_on_grid(80, 25);
    print_line("Vosket 1.0");
    print_line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  }
  void show(std::string_view name) { show_progress_name(1, shown, name); }
};

// Blanking prints two spaces for each byte of the old name, from column 1, and the new name starts
// in column 4. After "ab" four blanks reach column 4, so z replaces a while b in column 5 stays.
TEST(ProgressLine, AShorterNameIsBlankedOverOrKeepsTheLastByteOfTheOneBefore) {
  progress_line line;
  line.show("abcdef");
  EXPECT_EQ(grid_row(3), "   abcdef");
  line.show("xy");
  EXPECT_EQ(grid_row(3), "   xy");
  EXPECT_EQ(cursor(), std::pair(3, 6));
  line.show("ab");
  line.show("z");
  EXPECT_EQ(grid_row(3), "   zb");
  EXPECT_EQ(grid_row(4), "");
}

// 41 pairs of blanks are 82 columns: 40 pairs fill row 3 and the last goes to row 4. The move back
// to column 1 keeps that row. 40 bytes would just fill the row and stay on it.
TEST(ProgressLine, TheBlankingOfA41ByteNameMovesTheDisplayOneRowDown) {
  progress_line line;
  line.show(std::string(41, 'n'));
  EXPECT_EQ(grid_row(3), "   " + std::string(41, 'n'));
  line.show("next");
  EXPECT_EQ(grid_row(3), "");
  EXPECT_EQ(grid_row(4), "   next");
  EXPECT_EQ(cursor(), std::pair(4, 8));
}

// 3 + 78 is 81, one more than the row holds, so the name moves down whole. Its blanking then takes
// 156 columns, all of row 4 and part of row 5, and the next name lands on row 5.
TEST(ProgressLine, A78ByteNameStartsARowBelowItsThreeSpaces) {
  progress_line line;
  const std::string name(78, 'm');
  line.show(name);
  EXPECT_EQ(grid().cell(3, 3).byte, ' ');
  EXPECT_TRUE(grid().cell(3, 3).normal_colour);
  EXPECT_EQ(grid_row(4), name);
  line.show("after");  // from column 1 of the row where the name ended
  EXPECT_EQ(grid_row(4), "");
  EXPECT_EQ(grid_row(5), "   after");
  EXPECT_TRUE(grid().cell(3, 3).normal_colour);
}

TEST(ProgressLine, OnTheBottomRowEveryMoveDownScrollsInstead) {
  // Row 24 is the bottom of the scrolling area. The line end scrolls once and the blanking of 41
  // bytes once more, so the first line climbs from row 24 to row 22.
  start_on_grid(80, 25, 24, 1);
  fill_grid_row(25, "the shell's row");
  print_line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  std::size_t shown = 0;
  show_progress_name(1, shown, std::string(41, 'n'));
  show_progress_name(1, shown, "next");
  EXPECT_EQ(grid_row(22), "Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  EXPECT_EQ(grid_row(23), "");
  EXPECT_EQ(grid_row(24), "   next");
  EXPECT_EQ(grid_row(25), "the shell's row");
  EXPECT_EQ(cursor(), std::pair(24, 8));
}

// A stop lets the shell write below the progress line (rows 4 to 6 here):
// the name shown after it goes onto a fresh row where the shell left the
// cursor, or onto the next row when the cursor stands behind the shell's
// text; from the last row, after a scroll. The shell's rows stay.
TEST(ProgressLine, AfterAStopTheDisplayGoesOnFromAFreshRowBelowTheShellsLines) {
  struct stop_case {
    const char* label;
    std::pair<int, int> cursor_after_stop;
    int row;        // of the display after the stop
    int shell_row;  // where the shell's first row then is
  };
  // In the last case the scroll moves everything up by one: the shell's rows from 4 to 3, the old
  // name from 3 to 2.
  const stop_case cases[] = {
      {"cursor at the start of a row", {7, 1}, 7, 4},
      {"cursor behind the shell's text", {6, 9}, 7, 4},
      {"cursor on the last row", {25, 1}, 24, 3},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.label);
    progress_line line;
    line.show("abcdef");
    for (int row = 4; row <= 6; ++row) fill_grid_row(row, "shell");
    if (c.cursor_after_stop.first == 25) fill_grid_row(24, "shell");
    // Set after the fills, so that the rows the shell wrote are among the cells that the refused
    // operation goes back to.
    grid().stop_leaves_cursor = c.cursor_after_stop;
    line.show("xy");
    // The old name is still there because its blanking belonged to the operation that was not
    // shown.
    EXPECT_EQ(grid_row(c.shell_row - 1), "   abcdef") << c.label;
    for (int row = c.shell_row; row < c.shell_row + 3; ++row) EXPECT_EQ(grid_row(row), "shell") << c.label << row;
    EXPECT_EQ(grid_row(c.row), "   xy") << c.label;
    EXPECT_EQ(cursor(), std::pair(c.row, 6)) << c.label;
    // With no new stop the display stays on this row and blanks "xy" as usual, instead of taking
    // another fresh row.
    line.show("next");  // where the display went on
    EXPECT_EQ(grid_row(c.row), "   next") << c.label;
  }
}

TEST(ScreenModel, TheCursorFollowsTheLineEndsOfTheReportWithoutScrolling) {
  struct follow_case {
    int row;
    int column;
    int end_row;
  };
  // Row 2 goes to 3, the bottom of the area stays at 4, and the last row goes back up to 4. Just
  // the cursor is followed, so the cells do not scroll here.
  const follow_case cases[] = {{2, 5, 3}, {4, 7, 4}, {5, 3, 4}};  // 10 by 5
  for (const follow_case& c : cases) {
    SCOPED_TRACE(c.row);
    start_on_grid(10, 5);
    move_cursor(c.row, c.column, test_site);
    follow_report_line_end();
    EXPECT_EQ(cursor(), std::pair(c.end_row, 1)) << c.row;
    EXPECT_EQ(grid().scrolls, 0) << c.row;
  }
}

TEST(ScreenModel, TheEndOfTheRunGivesTheDisplayBackOnceIfTheConsoleActed) {
  start_on_grid(10, 5);
  // Nothing has been printed, so the display was not taken over and there is nothing to give back.
  restore_console();
  EXPECT_FALSE(grid().given_back);

  print_text("0123456789");
  restore_console();
  EXPECT_TRUE(grid().given_back);
  // Column 11 on a row of 10: the pending wrap is handed over as it is, without a move to row 2.
  EXPECT_EQ(cursor(), std::pair(1, 11));
  // Cleared by hand, so that a second give-back would show.
  grid().given_back = false;
  restore_console();
  EXPECT_FALSE(grid().given_back);
}

TEST(ScreenModel, EachOperationIsShownWhenItReturns) {
  start_on_grid(10, 5);
  // A tab and a line feed inside the text do not split the print: it counts as one operation, line
  // end included.
  print_line("a\tb\nc");
  EXPECT_EQ(grid().operations, 1);
  print_text("x");
  move_cursor(std::nullopt, 1, test_site);
  EXPECT_EQ(grid().operations, 3);
  // Reading the column shows nothing, so the count below is still 3.
  EXPECT_EQ(cursor_column(), 1);
  EXPECT_EQ(grid().operations, 3);
}

}  // namespace
