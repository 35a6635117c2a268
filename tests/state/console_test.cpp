/*
 * Checks how a run writes its status line on row 24 of a modelled screen and where it leaves the
 * cursor. The tests set the run state's fields that the texts are built from, show the texts
 * through that state, and read rows and cursor back from the station's screen model. The cursor is
 * saved before a status text and restored after it, since showing the text moves it.
 */
#include "state/console.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "state/run_state.h"
#include "support/temp_station.h"

namespace vortane {
namespace {

class RunConsole : public ::testing::Test {
 protected:
  RunConsole() : host_(station_.MakeHost()), state_(host_) {
    // The version and the clock are fixed so that the expected texts can be written out: the time
    // shows as 21:04:33 in the final status.
    state_.version_text = "V2.13F";
    station_.Time().Set({1994, 3, 14, 21, 4, 33, 0});
  }

  ScreenModel& Screen() { return station_.Screen(); }
  std::string StatusRow() { return Screen().RowText(24); }

  // Members are built in the order they are declared: the host is made from the station and the
  // state takes the host, so this order must stay.
  testing::TempStation station_;
  Host host_;
  RunState state_;
};

TEST_F(RunConsole, StatusTextsAreShownFromRow24Column1WithTheirPadding) {
  ShowStatus(state_, StartStatusText(state_));
  EXPECT_EQ(StatusRow(), "SRV>:Vortane V2.13F processing files" + std::string(44, ' '));
  EXPECT_EQ(Screen().Cursor().column, 67);  // 36 characters and 30 spaces

  state_.command_line.area = "SALE";
  state_.filing.number_extension = ".005";
  ShowStatus(state_, MessageStatusText(state_));
  EXPECT_EQ(StatusRow(), "SRV>:Vortane V2.13F processing SALE.005" + std::string(41, ' '));
  EXPECT_EQ(Screen().Cursor().row, 24);
  EXPECT_EQ(Screen().Cursor().column, 70);
}

TEST_F(RunConsole, MessageStatusIsShownAsItsTextAfterALongerOne) {
  state_.command_line.area = "SALE";
  state_.filing.number_extension = ".005";
  ShowStatus(state_, std::string(100, 'x'));
  // The '#' row laid over the first text shows how far the next one writes: 39 characters and 30
  // spaces cover 69 columns, the last 11 keep their '#', and no x comes back.
  Screen().SetRowText(24, std::string(80, '#'));
  ShowMessageStatus(state_);
  EXPECT_EQ(StatusRow(), "SRV>:Vortane V2.13F processing SALE.005" + std::string(30, ' ') +
                             std::string(11, '#'));
  EXPECT_EQ(Screen().Cursor().column, 70);
}

TEST_F(RunConsole, FinalStatusTextIsCutTo79CharactersAndLeavesColumn80) {
  struct Case {
    long filed;
    std::string text;
  };
  const Case cases[] = {
      {3, "SRV>:Vortane ran at (21:04:33)  3 Files  processed "},
      {0, "SRV>:Vortane ran at (21:04:33)  0 Files  processed "},
      {120, "SRV>:Vortane ran at (21:04:33)  120 Files  processed "},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.filed);
    state_.report.filed_message_count = each.filed;
    EXPECT_EQ(FinalStatusText(state_), each.text);
    // A text of 51 characters with 30 spaces after it would reach column 81; cut at 79 it leaves
    // the '#' in column 80.
    Screen().SetRowText(24, std::string(80, '#'));
    ShowStatus(state_, FinalStatusText(state_));
    EXPECT_EQ(StatusRow(), each.text + std::string(79 - each.text.size(), ' ') + "#");
    EXPECT_EQ(Screen().Cursor().column, 80);
    EXPECT_FALSE(Screen().CursorPastEnd());
    EXPECT_EQ(Screen().RowText(23), std::string(80, ' '));  // nothing scrolled
  }
}

TEST_F(RunConsole, PlacementsOutsideTheScreenAreFailure5) {
  const CursorPlace refused[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, 200}};
  for (const CursorPlace& place : refused) {
    try {
      PlaceCursor(state_, place.row, place.column);
      // Without this line a placement that raises nothing would pass unnoticed.
      ADD_FAILURE() << place.row << "," << place.column << " accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), kIllegalFunctionCall);
    }
  }
  EXPECT_EQ(Screen().Cursor().row, 1);
  PlaceCursor(state_, 25, 80);
  EXPECT_EQ(Screen().Cursor().row, 25);
  EXPECT_EQ(Screen().Cursor().column, 80);
}

TEST_F(RunConsole, TheCursorComesBackWhereTheUserHadIt) {
  Screen().SetCursor(10, 5);
  SaveCursor(state_);
  EXPECT_EQ(state_.saved_cursor.column, 5);
  EXPECT_EQ(state_.saved_cursor.row, 10);
  ShowStatus(state_, StartStatusText(state_));
  RestoreCursor(state_);
  EXPECT_EQ(Screen().Cursor().row, 10);
  EXPECT_EQ(Screen().Cursor().column, 5);
  EXPECT_EQ(StatusRow().substr(0, 13), "SRV>:Vortane ");
}

TEST_F(RunConsole, StartingOnRow25TheStatusLineIsShownOnTheMovedUpRow24) {
  Screen().SetRowText(24, "C:\\STATION>dir");
  Screen().SetRowText(25, "C:\\STATION>vortane /SALE");
  Screen().SetCursor(25, 3);
  SaveCursor(state_);
  // A cursor on row 25 is saved as row 24, so the test has to set 25 itself to get back to the row
  // it started on.
  EXPECT_EQ(state_.saved_cursor.row, 24);
  EXPECT_EQ(state_.saved_cursor.column, 3);
  state_.saved_cursor.row = 25;  // as the run does with a saved row 24
  ShowStatus(state_, StartStatusText(state_));
  RestoreCursor(state_);
  EXPECT_EQ(Screen().RowText(23).substr(0, 14), "C:\\STATION>dir");
  EXPECT_EQ(StatusRow().substr(0, 36), "SRV>:Vortane V2.13F processing files");
  EXPECT_EQ(Screen().RowText(25).substr(0, 24), "C:\\STATION>vortane /SALE");
  EXPECT_EQ(Screen().Cursor().row, 25);
  EXPECT_EQ(Screen().Cursor().column, 3);
}

}  // namespace
}  // namespace vortane
