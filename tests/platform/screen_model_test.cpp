/*
 * Checks the screen held in memory: where a text lands, when it wraps or scrolls, and where the
 * cursor ends. The tests drive a ScreenModel through the calls a console offers, then compare
 * whole rows and the cursor. Rows and columns count from 1, and the last row stands outside the
 * text area that scrolls. Many tests number the rows first, so that the text found on a row tells
 * how far it has moved. Reading a cursor that was set on the last row arms one move-up, which the
 * next change to the screen carries out.
 */
#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vortane {
namespace {

// A row as RowText gives it: the text, then spaces to column 80.
std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// A character tells its own offset: Digits(85) ends in 01234, the part that wraps past column 80.
std::string Digits(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

// Cursor() gives column 80 both before and after the last column is written, so past_end has to
// tell the two apart.
void ExpectCursor(const ScreenModel& screen, int row, int column, bool past_end = false) {
  EXPECT_EQ(screen.Cursor().row, row);
  EXPECT_EQ(screen.Cursor().column, column);
  EXPECT_EQ(screen.CursorPastEnd(), past_end);
}

// Every row numbered in its first columns, so moves show.
void NumberRows(ScreenModel& screen) {
  for (int row = 1; row <= 25; ++row) screen.SetRowText(row, "row " + std::to_string(row));
}

TEST(ScreenModel, WritingColumn80LeavesTheCursorPastTheEndAndTheNextCharacterWraps) {
  ScreenModel screen;
  screen.PlaceCursor(5, 1);
  screen.WriteConsole(Digits(80), false);
  EXPECT_EQ(screen.RowText(5), Digits(80));
  ExpectCursor(screen, 5, 80, true);

  // A text longer than the row, from column 1: no line end first, it wraps.
  screen.PlaceCursor(8, 1);
  screen.WriteConsole(Digits(85), false);
  // Row 8 takes the first 80 digits and row 9 the other five, which leaves the cursor in column 6.
  EXPECT_EQ(screen.RowText(8), Digits(80));
  EXPECT_EQ(screen.RowText(9), Row("01234"));
  ExpectCursor(screen, 9, 6);
}

TEST(ScreenModel, TextThatDoesNotFitTheRestOfTheRowStartsOnTheNextRow) {
  struct Case {
    int column;  // 0: past the end of the row, after 80 characters
    std::string text;
    bool line_end;
    int start_row, start_column;  // where the text's first character lands
    int end_row, end_column;
  };
  // A text fits when it is no longer than 81 minus the column: from column 71 ten characters fit
  // and eleven do not. From column 1 there is nothing to gain by a new row, so 100 digits fill row
  // 3 and end in column 21 of row 4.
  const Case cases[] = {
      {71, "0123456789", false, 3, 71, 3, 80},  // fits exactly
      {71, "01234567890", false, 4, 1, 4, 12},  // one too many
      {80, "0", false, 3, 80, 3, 80},
      {80, "01", false, 4, 1, 4, 3},
      {0, "0", false, 4, 1, 4, 2},   // no room at all past the end
      {5, "012", true, 3, 5, 4, 1},  // the line end after the text
      {1, Digits(100), false, 3, 1, 4, 21},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE("column " + std::to_string(each.column) + ", " + std::to_string(each.text.size()) +
                 " characters");
    ScreenModel screen;
    // PlaceCursor(3, 80) would not do for this case, since it leaves one column free.
    if (each.column == 0) {
      screen.PlaceCursor(3, 1);
      screen.WriteConsole(std::string(80, '-'), false);
    } else {
      screen.PlaceCursor(3, each.column);
    }
    screen.WriteConsole(each.text, each.line_end);
    // Each text starts with 0, which neither the dashes nor an empty row can show.
    EXPECT_EQ(screen.RowText(each.start_row)[static_cast<std::size_t>(each.start_column - 1)], '0');
    EXPECT_EQ(screen.Cursor().row, each.end_row);
    EXPECT_EQ(screen.Cursor().column, each.end_column);
  }
}

TEST(ScreenModel, EmptyTextsMoveOnlyForTheirLineEnd) {
  ScreenModel screen;
  screen.PlaceCursor(3, 1);
  screen.WriteConsole(std::string(80, '-'), false);
  screen.WriteConsole("", false);
  ExpectCursor(screen, 3, 80, true);
  // Past the end, a line end goes to the next row once, not twice.
  screen.WriteConsole("", true);
  ExpectCursor(screen, 4, 1);
}

TEST(ScreenModel, MovingDownFromRow24ScrollsRows1To24AndLeavesRow25) {
  ScreenModel screen;
  NumberRows(screen);
  screen.PlaceCursor(24, 10);
  screen.WriteConsole("end", true);
  EXPECT_EQ(screen.RowText(1), Row("row 2"));
  // "row 24" takes columns 1 to 6 and "end" starts in column 10, hence the three spaces.
  EXPECT_EQ(screen.RowText(23), Row("row 24   end"));
  EXPECT_EQ(screen.RowText(24), Row(""));
  EXPECT_EQ(screen.RowText(25), Row("row 25"));
  ExpectCursor(screen, 24, 1);

  // Wrapping off row 24, and the line end of the rule, scroll the same way.
  screen.WriteConsole(Digits(85), false);
  EXPECT_EQ(screen.RowText(23), Digits(80));
  EXPECT_EQ(screen.RowText(24), Row("01234"));
  screen.PlaceCursor(24, 75);
  screen.WriteConsole("0123456789", false);
  // Six columns are left from column 75, too few for ten digits, so the area scrolls first and
  // lifts 01234 to row 23.
  EXPECT_EQ(screen.RowText(23), Row("01234"));
  EXPECT_EQ(screen.RowText(24), Row("0123456789"));
  EXPECT_EQ(screen.RowText(25), Row("row 25"));
  EXPECT_EQ(screen.RowText(1), Row("row 4"));  // three scrolls
}

TEST(ScreenModel, Row25NeverScrolls) {
  ScreenModel screen;
  NumberRows(screen);
  screen.PlaceCursor(25, 78);
  // Three columns are left for five characters, and there is no row below, so the text starts
  // again in column 1 of row 25.
  screen.WriteConsole("abcde", true);
  EXPECT_EQ(screen.RowText(25), Row("abcde5"));  // over "row 25"
  EXPECT_EQ(screen.RowText(24), Row("row 24"));
  EXPECT_EQ(screen.RowText(1), Row("row 1"));
  ExpectCursor(screen, 25, 1);
}

TEST(ScreenModel, ClearEmptiesAllRowsAndHomesTheCursor) {
  ScreenModel screen;
  NumberRows(screen);
  screen.PlaceCursor(25, 1);
  // Leaves the cursor past the end of the row, so the last check also shows that clearing ends
  // that state.
  screen.WriteConsole(std::string(80, '-'), false);
  screen.ClearScreen();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.RowText(row), Row("")) << row;
  ExpectCursor(screen, 1, 1);
}

TEST(ScreenModel, CursorOnRows1To24IsReportedWhereItStands) {
  for (const int row : {1, 10, 24}) {
    ScreenModel screen;
    NumberRows(screen);
    screen.SetCursor(row, 5);
    const CursorPlace place = screen.ReadCursor();
    EXPECT_EQ(place.row, row);
    EXPECT_EQ(place.column, 5);
    // A move-up armed by the read would be carried out here and put the text of row 24 on row 23.
    screen.PlaceCursor(24, 1);
    EXPECT_EQ(screen.RowText(23), Row("row 23")) << "no move-up from row " << row;
  }
}

TEST(ScreenModel, CursorOnRow25CountsAsRow24AndTheTextAreaMovesUpOnceBeforeTheFirstChange) {
  struct Case {
    const char* name;
    std::function<void(ScreenModel&)> first_change;
  };
  const Case cases[] = {
      {"place", [](ScreenModel& screen) { screen.PlaceCursor(24, 1); }},
      {"write", [](ScreenModel& screen) { screen.WriteConsole("x", false); }},
      {"clear", [](ScreenModel& screen) { screen.ClearScreen(); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ScreenModel screen;
    NumberRows(screen);
    screen.SetCursor(25, 7);
    const CursorPlace place = screen.ReadCursor();
    EXPECT_EQ(place.row, 24);
    EXPECT_EQ(place.column, 7);
    // Reading and the bell leave the screen as it was.
    screen.SoundBell();
    screen.ReadCursor();
    EXPECT_EQ(screen.RowText(24), Row("row 24"));
    EXPECT_EQ(screen.RowText(1), Row("row 1"));

    each.first_change(screen);
    // A cleared screen has no row texts left that could show the move.
    if (std::string(each.name) != "clear") {
      EXPECT_EQ(screen.RowText(1), Row("row 2"));
      EXPECT_EQ(screen.RowText(23), Row("row 24"));
      EXPECT_EQ(screen.RowText(25), Row("row 25"));
    }
    // Only once.
    NumberRows(screen);
    // The rows carry fresh numbers, so a second move-up would show on row 23.
    screen.PlaceCursor(24, 1);
    screen.WriteConsole("y", false);
    EXPECT_EQ(screen.RowText(23), Row("row 23"));
    EXPECT_EQ(screen.RowText(24), Row("yow 24"));
  }
}

TEST(ScreenModel, AfterTheMoveUpTheCursorWritesOnTheEmptiedRow24) {
  ScreenModel screen;
  NumberRows(screen);
  screen.SetCursor(25, 7);
  screen.ReadCursor();
  screen.WriteConsole("x", false);
  // The reported column still holds after the move: six spaces, then x in column 7.
  EXPECT_EQ(screen.RowText(24), Row("      x"));
  EXPECT_EQ(screen.RowText(25), Row("row 25"));
  ExpectCursor(screen, 24, 8);
}

TEST(ScreenModel, ReadingAfterTheFirstChangeArmsNoMoveUp) {
  ScreenModel screen;
  NumberRows(screen);
  screen.SetCursor(25, 1);
  // This is the first change, so the read that follows on row 25 arms nothing.
  screen.PlaceCursor(25, 1);
  screen.ReadCursor();
  screen.PlaceCursor(24, 1);
  EXPECT_EQ(screen.RowText(23), Row("row 23"));
}

TEST(ScreenModel, OtherSizesKeepTheLastRowOutOfTheTextArea) {
  ScreenModel screen(30, 100);
  EXPECT_EQ(screen.Rows(), 30);
  EXPECT_EQ(screen.Columns(), 100);
  screen.SetRowText(30, "last");
  screen.SetRowText(29, "text");
  screen.PlaceCursor(29, 95);
  // Six columns are left from column 95 for seven characters, so rows 1 to 29 scroll and row 30
  // stays.
  screen.WriteConsole("0123456", false);
  EXPECT_EQ(screen.RowText(28).substr(0, 4), "text");
  EXPECT_EQ(screen.RowText(29).substr(0, 7), "0123456");
  EXPECT_EQ(screen.RowText(30).substr(0, 4), "last");
  EXPECT_EQ(screen.RowText(30).size(), 100u);
}

}  // namespace
}  // namespace vortane
