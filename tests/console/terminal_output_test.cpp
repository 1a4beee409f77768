// SPDX-License-Identifier: MIT
// What the terminal display writes: the sequences that take the terminal
// over and give it back, each operation handed on whole to be gathered and
// written out in blocks, and glyphs in place of every byte of a text.

#include "console.h"
#include "console_script.h"
#include "display.h"
#include "output_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vosket;

void start_on_terminal(int row = 1, int column = 1, bool utf8 = true) {
  start_console_on(output_mode::screen, terminal_display(80, 25, row, column, utf8, true));
}

// The output with the display's own sequences taken out.
std::string without_sequences(std::string_view output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
    } else if (output.substr(i + 1, 1) == "D") {
      ++i;
    } else {
      // A control sequence: ESC [, parameters, one final letter.
      i += 2;
      while (i < output.size() && std::string_view("0123456789;?").find(output[i]) != std::string_view::npos) ++i;
    }
  }
  return text;
}

// A row that operation after operation writes on is handed on drawn anew,
// in place of its drawing before while that has not gone out, so that only
// its last state reaches the terminal; once a drawing has gone out, the
// next one follows it. A drawing handed on with other bytes of its
// operation (here the taking over) stays, and the next follows it.
TEST(TerminalOutput, TheFirstActionTakesTheTerminalOverAndARowIsDrawnAnewInPlace) {
  output_capture capture;
  start_on_terminal();
  EXPECT_EQ(capture.gathers, 0);  // nothing is cleared or changed at the start
  const std::string taking_over = "\x1b[?25l\x1b[?7l\x1b[1;24r\x1b[37;40m";
  print_text("ab");
  EXPECT_EQ(capture.bytes, taking_over + "\x1b[1;1Hab");
  print_text("cd");
  EXPECT_EQ(capture.bytes, taking_over + "\x1b[1;1Hab\x1b[1;1Habcd");
  print_text("e");
  EXPECT_EQ(capture.bytes, taking_over + "\x1b[1;1Hab\x1b[1;1Habcde");
  capture.take();  // as when the gathered bytes are written out
  print_line("f");
  EXPECT_EQ(capture.bytes, "\x1b[1;1Habcdef\x1b[2;1H");
  print_text("\x01");  // a glyph of more than one byte, on the next row
  EXPECT_EQ(capture.bytes, "\x1b[1;1Habcdef\x1b[2;1H\x1b[2;1H\u263a\x1b[2;2H");
  EXPECT_EQ(capture.writes, 0);  // the host writes the gathered bytes out itself
}

// A signal writes out what was handed on, so the blanking of the progress
// line must never be handed on without the name that follows it: each name
// is one piece, also where the blanking runs onto the next row or scrolls.
TEST(TerminalOutput, EachProgressNameReachesStandardOutputInOnePieceWithItsBlanking) {
  for (const int start_row : {3, 24}) {
    SCOPED_TRACE(start_row);
    output_capture capture;
    start_on_terminal(start_row, 1);
    print_line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
    std::size_t shown = 0;
    for (const std::string& name : {std::string("abcdef"), std::string("xy"), std::string(41, 'n'),
                                    std::string("after the long one"), std::string(78, 'm'), std::string("last")}) {
      capture.take();
      const int gathers = capture.gathers;
      show_progress_name(1, shown, name);
      EXPECT_EQ(capture.gathers, gathers + 1) << name;
      const std::string piece = without_sequences(capture.take());
      // The row as it ends up: the name, and only blanks behind it.
      const std::size_t at = piece.rfind(name);
      ASSERT_NE(at, std::string::npos) << name << ": " << piece;
      EXPECT_EQ(piece.find_first_not_of(' ', at + name.size()), std::string::npos) << name << ": " << piece;
    }
  }
}

// After a stop the shell may have written anywhere: the operation under way
// is taken back, never reaching the rows of before, and drawn where the
// terminal says its cursor now is. An end right after a stop leaves the
// cursor where the shell left it.
TEST(TerminalOutput, AfterAStopTheOperationIsDrawnWhereTheTerminalsCursorIs) {
  output_capture capture;
  start_on_terminal(1, 1);
  print_line("Generating ALLEGRO.EXP from ALLEGRO.DEF...");
  std::size_t shown = 0;
  show_progress_name(1, shown, "abcdef");
  capture.take();
  capture.stand_in.went_on = true;
  capture.stand_in.terminal_reply = "\x1b[9;1R";
  show_progress_name(1, shown, "xy");
  const std::string piece = capture.take();
  EXPECT_EQ(piece.find("\x1b[2;"), std::string::npos) << piece;
  EXPECT_EQ(piece, "\x1b[9;1H   xy" + std::string(7, ' ') + "\x1b[9;6H");
  capture.stand_in.went_on = true;
  restore_console();
  EXPECT_EQ(capture.take(),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[?7h\x1b[0m\x1b[?25h");
}

TEST(TerminalOutput, NoByteOfATextReachesTheTerminalAsAControl) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "plain");
    output_capture capture;
    start_on_terminal(1, 1, utf8);
    std::string text;
    std::string shown;
    for (int byte = 0; byte < 256; ++byte) {
      if (byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31)) continue;
      text += static_cast<char>(byte);
      shown += terminal_glyph(static_cast<unsigned char>(byte), utf8);
    }
    text += "\x1b[2J";
    shown += terminal_glyph(0x1b, utf8);
    shown += "[2J";
    print_text(text);
    EXPECT_EQ(without_sequences(capture.bytes), shown) << utf8;
  }
}

TEST(TerminalOutput, BytesShowAsTheirCodePage437Glyphs) {
  struct glyph_case {
    unsigned char byte;
    const char* utf8;
    const char* plain;
  };
  const glyph_case cases[] = {
      {0x00, " ", "?"}, {0x01, "☺", "?"}, {0x1b, "←", "?"}, {0x20, " ", " "}, {0x41, "A", "A"},
      {0x7e, "~", "~"}, {0x7f, "⌂", "?"}, {0x82, "é", "?"}, {0x9e, "₧", "?"}, {0xb0, "░", "?"},
      {0xc5, "┼", "?"}, {0xdb, "█", "?"}, {0xe1, "ß", "?"}, {0xfe, "■", "?"}, {0xff, "\u00a0", "?"},
  };
  for (const glyph_case& c : cases) {
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(terminal_glyph(c.byte, true), c.utf8) << int{c.byte};
    EXPECT_EQ(terminal_glyph(c.byte, false), c.plain) << int{c.byte};
  }
  // Every glyph is one printable character: no C0 or C1 control, no DEL.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = terminal_glyph(static_cast<unsigned char>(byte), true);
    const auto lead = static_cast<unsigned char>(glyph[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : 3;
    EXPECT_EQ(glyph.size(), length) << byte;
    EXPECT_TRUE(lead >= 0x20 && lead != 0x7f) << byte;
    EXPECT_FALSE(lead == 0xc2 && static_cast<unsigned char>(glyph[1]) < 0xa0) << byte;
  }
}

TEST(TerminalOutput, ScrollingAndBlankingKeepToTheScrollingArea) {
  output_capture capture;
  start_on_terminal(24, 1);
  print_line("x");
  EXPECT_EQ(capture.take(),
            "\x1b[?25l\x1b[?7l\x1b[1;24r\x1b[37;40m\x1b[24;1Hx\x1b[24;1H\x1b"
            "D\x1b[2K");
  print_text("\x0c");
  std::string blanking;
  for (int row = 1; row <= 24; ++row) blanking += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
  EXPECT_EQ(capture.take(), blanking + "\x1b[1;1H");
}

TEST(TerminalOutput, ACursorThatStartsOnTheLastRowScrollsBeforeTheFirstOutput) {
  output_capture capture;
  start_on_terminal(25, 9);
  print_text("a");
  EXPECT_EQ(capture.bytes,
            "\x1b[?25l\x1b[?7l\x1b[1;24r\x1b[37;40m\x1b[24;1H\x1b"
            "D\x1b[2K\x1b[24;9Ha");
}

TEST(TerminalOutput, TheEndOfTheRunGivesTheTerminalBackOnce) {
  output_capture capture;
  start_on_terminal();
  restore_console();
  EXPECT_EQ(capture.gathers + capture.writes, 0);  // a terminal never taken over is left alone

  print_text(std::string(80, 'w'));  // the cursor past the right edge
  capture.take();
  restore_console();
  EXPECT_EQ(capture.take(), "\x1b[r\x1b[?7h\x1b[0m\x1b[1;80H\x1b[?25h");
  restore_console();
  EXPECT_EQ(capture.take(), "");
}

TEST(TerminalOutput, TheBellAndTheReportLineEndsReachTheTerminal) {
  output_capture capture;
  start_on_terminal();
  print_text("ab\x07");
  EXPECT_EQ(without_sequences(capture.take()), "ab\a");
  follow_report_line_end();  // the terminal's cursor is put where the model's is
  EXPECT_EQ(capture.take(), "\x1b[2;1H");
}

}  // namespace
