/*
 * Checks how a run ends after a failure: the error is shown on a cleared screen, an entry goes to
 * ERROR.LOG, open files are dropped or kept, and the cursor returns to its saved place. The tests
 * hand a Failure to TrapFailure or EndWithoutTrap, or call WriteErrorLog directly, then look at
 * the screen model, the run state and the files of a temporary station. Some swap one part beneath
 * the run, such as the files, the screen or the keyboard, to make the trap itself fail or wait.
 */
#include "failure/error_trap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "failure/error_log.h"
#include "platform/screen_model.h"
#include "state/run_state.h"
#include "support/fault_injecting_host_files.h"
#include "support/temp_station.h"

namespace vortane {
namespace {

// A failure of the code whose step named the counter file.
Failure Of(int code, const std::string& file = "LASTDATA") {
  // The cast lets the tests give codes as plain numbers, including 15, for which the trap has no
  // message text.
  return Failure(static_cast<ErrorCode>(code), file);
}

using testing::FaultInjectingHostFiles;
using testing::HostCall;
using testing::TempStation;

const std::string kEntryEnd = std::string(66, '-') + "\r\n";

// The entry of a failure 62 after the counter file was named, written at
// the station clock's 03-14-1994 12:05:00.
const std::string kEntry62 =
    "*** Vortane *** Execution error # 62\r\n"
    "03-14-1994    12:05:00\r\n"
    "Input past end of file\r\n"
    "Last file opened LASTDATA\r\n" +
    kEntryEnd;

// A screen row as the model shows it: the text from the given column,
// spaces elsewhere.
std::string Row(int column, const std::string& text) {
  // Columns count from 1, so column 12 gives 11 leading spaces; column 0 would turn into a huge
  // size. The final resize pads to 80 and would also cut longer text, and Row(1, "") is a blank
  // row.
  std::string row(static_cast<std::size_t>(column - 1), ' ');
  row += text;
  row.resize(80, ' ');
  return row;
}

// Holds a temporary station, a host made from it and the run state under test. The constructor
// leaves text on rows 12 and 24, so a test that expects blank rows there also proves that the trap
// cleared the screen.
class ErrorTrapTest : public ::testing::Test {
 protected:
  ErrorTrapTest() {
    station.Screen().SetRowText(24, "SRV>:Vortane V2.13F processing DATA.005");
    station.Screen().SetRowText(12, "an earlier line on row 12");
    station.Screen().SetCursor(10, 5);
  }

  // An armed run.
  RunState& ArmedRun(Host& run_host) {
    // Replaces the state of an earlier call, so a reference returned by that call must not be used
    // again.
    state = std::make_unique<RunState>(run_host);
    // The same place where the constructor left the screen's cursor, so a restored cursor reads
    // row 10, column 5.
    state->saved_cursor.row = 10;
    state->saved_cursor.column = 5;
    ArmErrorTrap(*state);
    return *state;
  }
  RunState& ArmedRun() { return ArmedRun(host); }

  ScreenModel& Screen() { return station.Screen(); }
  std::string ScreenText(int first_row, int last_row) {
    std::string text;
    for (int row = first_row; row <= last_row; ++row) text += Screen().RowText(row) + "\n";
    return text;
  }

  // Must stay ahead of host, whose initializer calls MakeHost on it; members are initialized in
  // the order of their declaration.
  TempStation station;
  Host host = station.MakeHost();
  std::unique_ptr<RunState> state;
};

TEST_F(ErrorTrapTest, FailureIsShownLoggedAndTheCursorRestored) {
  RunState& run = ArmedRun();
  EXPECT_EQ(TrapFailure(run, Of(62)), kExitError);

  std::string expected_screen;
  for (int row = 1; row <= 25; ++row) {
    // The earlier texts on rows 12 and 24 must be gone, so a message merely written over the old
    // screen would fail here.
    expected_screen += (row == 12 ? Row(12, "Execution Error # 62  Input past end of file")
                                  : std::string(80, ' ')) +
                       "\n";
  }
  EXPECT_EQ(ScreenText(1, 25), expected_screen);
  EXPECT_EQ(Screen().Cursor().row, 10);
  EXPECT_EQ(Screen().Cursor().column, 5);
  EXPECT_EQ(Screen().BellCount(), 1);
  EXPECT_EQ(CodeNumber(run.failure.error_code), 62);
  EXPECT_EQ(run.failure.error_message, "Input past end of file");
  EXPECT_EQ(station.ReadFile("ERROR.LOG"), kEntry62);
  // The entry reached the log, so nothing is reported on the side; compare the read-only log
  // below.
  EXPECT_TRUE(station.Errors().lines.empty());
}

TEST_F(ErrorTrapTest, MessageTextsOnTheConsoleAndInTheLog) {
  struct Case {
    int code;
    const char* current_file_name;
    std::string row_12;
    std::string row_13;
    std::string entry;
  };
  // With 40 characters this name makes a message of 61. "Execution Error # 53  " fills columns 12
  // to 33 of row 12 and leaves 47, so the message moves down; with LASTDATA it has 29 and stays.
  const std::string long_name = "BBS\\STATION\\MESSAGES\\AREAS\\DATA\\DATA.005";
  const Case cases[] = {
      {15, "LASTDATA", Row(12, "Execution Error # 15  "), Row(1, ""),
       "*** Vortane *** Execution error # 15\r\n03-14-1994    12:05:00\r\n\r\n"
       "Last file opened LASTDATA\r\n" +
           kEntryEnd},
      {53, "LASTDATA", Row(12, "Execution Error # 53  File NOT found   { LASTDATA }"), Row(1, ""),
       "*** Vortane *** Execution error # 53\r\n03-14-1994    12:05:00\r\n"
       "File NOT found   { LASTDATA }\r\nLast file opened LASTDATA\r\n" +
           kEntryEnd},
      // Too long for the rest of row 12: the message begins on row 13.
      {53, long_name.c_str(), Row(12, "Execution Error # 53  "),
       Row(1, "File NOT found   { " + long_name + " }"),
       "*** Vortane *** Execution error # 53\r\n03-14-1994    12:05:00\r\n"
       "File NOT found   { " +
           long_name + " }\r\nLast file opened " + long_name + "\r\n" + kEntryEnd},
      // No file named yet: no "Last file opened" line.
      {61, "", Row(12, "Execution Error # 61  Disk full"), Row(1, ""),
       "*** Vortane *** Execution error # 61\r\n03-14-1994    12:05:00\r\nDisk full\r\n" +
           kEntryEnd},
  };
  for (const Case& each : cases) {
    // Without this the log would still hold the entry of the case before, and the comparison with
    // a single entry would fail.
    std::remove(station.PathOf("ERROR.LOG").c_str());
    RunState& run = ArmedRun();
    EXPECT_EQ(TrapFailure(run, Of(each.code, each.current_file_name)), kExitError) << each.code;
    EXPECT_EQ(Screen().RowText(12), each.row_12) << each.code;
    // The last case follows the one that wrote on row 13 and expects that row blank, so the trap
    // has to clear the screen on every failure.
    EXPECT_EQ(Screen().RowText(13), each.row_13) << each.code;
    EXPECT_EQ(station.ReadFile("ERROR.LOG"), each.entry) << each.code;
  }
}

TEST_F(ErrorTrapTest, EntriesFollowEarlierOnes) {
  const std::string entry_of_next_day =
      "*** Vortane *** Execution error # 76\r\n"
      "03-15-1994    08:00:01\r\n"
      "Path not found\r\n"
      "Last file opened BBS\\DATA\\DATA.005\r\n" +
      kEntryEnd;
  struct Case {
    const char* name;
    std::string earlier;
    std::string expected;
  };
  // A closing byte 26 does not survive: the new entry starts where that byte stood, so both cases
  // expect the same log.
  const Case cases[] = {
      {"a second failed run", kEntry62, kEntry62 + entry_of_next_day},
      {"a log closed with byte 26", kEntry62 + "\x1a", kEntry62 + entry_of_next_day},
  };
  for (const Case& each : cases) {
    station.WriteFile("ERROR.LOG", each.earlier);
    // The expected entry shows 08:00:01 for this setting, with second 0 and a last field of 50, so
    // change the two together.
    station.Time().Set({1994, 3, 15, 8, 0, 0, 50});
    RunState& run = ArmedRun();
    EXPECT_EQ(TrapFailure(run, Of(76, "BBS\\DATA\\DATA.005")), kExitError) << each.name;
    EXPECT_EQ(station.ReadFile("ERROR.LOG"), each.expected) << each.name;
  }
}

TEST_F(ErrorTrapTest, ReadOnlyLogShowsItsOwnFailureAndWritesNothing) {
  station.WriteFile("ERROR.LOG", kEntry62);
  station.MakeReadOnly("ERROR.LOG");
  RunState& run = ArmedRun();
  // The log cannot be opened for writing, so failure 75 takes the place of 62 on the screen and in
  // the run state. The bell still sounds once and the cursor still comes back.
  EXPECT_EQ(TrapFailure(run, Of(62)), kExitError);

  EXPECT_EQ(ScreenText(1, 25).find("Input past end of file"), std::string::npos);
  EXPECT_EQ(Screen().RowText(12), Row(12, "Execution Error # 75  Path/File access error"));
  EXPECT_EQ(CodeNumber(run.failure.error_code), 75);
  EXPECT_EQ(Screen().BellCount(), 1);
  EXPECT_EQ(Screen().Cursor().row, 10);
  EXPECT_EQ(Screen().Cursor().column, 5);
  EXPECT_EQ(station.ReadFile("ERROR.LOG"), kEntry62);
  // With the log closed to it, the first failure survives only in this line, which names both
  // errors and the last file opened.
  const std::vector<std::string> lost = {
      "vortane: Execution error # 62  Input past end of file, last file opened LASTDATA; "
      "ERROR.LOG could not be written: Execution error # 75  Path/File access error"};
  EXPECT_EQ(station.Errors().lines, lost);
}

TEST_F(ErrorTrapTest, FailureWhileTheEntryIsWrittenOutEndsWithoutASecondEntry) {
  FaultInjectingHostFiles faulty(station.Files());
  // A new ERROR.LOG is written as a hidden file first: every write fails.
  faulty.FailEvery(HostCall::kWrite, ENOSPC);
  Host faulty_host = station.MakeHost(faulty);
  RunState& run = ArmedRun(faulty_host);
  EXPECT_EQ(TrapFailure(run, Of(62)), kExitError);

  EXPECT_EQ(Screen().RowText(12), Row(12, "Execution Error # 61  Disk full"));
  EXPECT_EQ(CodeNumber(run.failure.error_code), 61);
  EXPECT_EQ(Screen().BellCount(), 1);
  const std::string log = station.ReadFile("ERROR.LOG");
  EXPECT_EQ(log.find("# 61"), std::string::npos);
  // The log may hold any leading part of the entry for 62, even none of it, but nothing else.
  EXPECT_EQ(kEntry62.compare(0, log.size(), log), 0) << log;
}

TEST_F(ErrorTrapTest, CursorSavedOnRow24ComesBackOnRow25) {
  RunState& run = ArmedRun();
  // Set after the trap was armed: the place that counts is the one saved when the failure comes,
  // and row 25 is restored as it stands.
  run.saved_cursor.row = 25;
  run.saved_cursor.column = 1;
  TrapFailure(run, Of(62));
  EXPECT_EQ(Screen().Cursor().row, 25);
  EXPECT_EQ(Screen().Cursor().column, 1);
}

TEST_F(ErrorTrapTest, FilesBeingReplacedAreDroppedAndAppendedOnesKept) {
  station.WriteFile("LASTDATA", " 4\r\n");
  station.WriteFile("ZELTDATA.OUT", "earlier report\r\n");
  RunState& run = ArmedRun();
  // A file opened with kWrite keeps its old content until the replacement is complete, so the
  // failure leaves " 4" in place. The line appended to the report below is kept.
  run.files.OpenText("LASTDATA", kCounterChannel, OpenMode::kWrite);
  run.files.WriteLine(kCounterChannel, " 5");
  run.files.OpenText("ZELTDATA.OUT", kReportChannel, OpenMode::kAppend);
  run.files.WriteLine(kReportChannel, "appended");
  EXPECT_EQ(TrapFailure(run, Of(62)), kExitError);

  EXPECT_EQ(station.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_EQ(station.ReadFile("ZELTDATA.OUT"), "earlier report\r\nappended\r\n");
  EXPECT_EQ(station.Listing(), "ERROR.LOG\nLASTDATA\nZELTDATA.OUT\n");
  // The trap leaves no channel open, not even the one it used for its own entry.
  EXPECT_FALSE(run.files.IsOpen(kCounterChannel));
  EXPECT_FALSE(run.files.IsOpen(kReportChannel));
  EXPECT_FALSE(run.files.IsOpen(kErrorLogChannel));
}

TEST_F(ErrorTrapTest, FailureOfTheTrapItselfEndsLikeAFailureBeforeTheTrap) {
  // On a screen of ten rows the trap cannot place its message on row 12.
  ScreenModel small_screen(10, 80);
  small_screen.SetCursor(5, 1);
  Host small_host{station.Files(), small_screen, station.Time(), station.Keys()};
  RunState& run = ArmedRun(small_host);
  EXPECT_EQ(TrapFailure(run, Of(62)), kExitEarlyFailure);
  // The message is on row 1 although the cursor stood on row 5. The trap failed before it came to
  // the log or the bell, so neither was touched.
  EXPECT_EQ(small_screen.RowText(1), Row(1, "Illegal function call"));
  EXPECT_FALSE(station.Exists("ERROR.LOG"));
  EXPECT_EQ(small_screen.BellCount(), 0);
  EXPECT_EQ(station.Keys().waits, 0);
}

TEST_F(ErrorTrapTest, UntrappedFailureOnATerminalWaitsForAKey) {
  // Claims to be a terminal and only counts the waits, so the test sees that a key was asked for
  // without blocking.
  class TerminalKeys : public KeyWait {
   public:
    bool Interactive() override { return true; }
    void WaitForKey() override { ++waits; }
    int waits = 0;
  } keys;
  Host terminal_host{station.Files(), Screen(), station.Time(), keys};
  // Built directly and never armed, since EndWithoutTrap serves failures that come before the trap
  // is set.
  RunState run(terminal_host);
  Screen().SetCursor(3, 1);
  EXPECT_EQ(EndWithoutTrap(run, Of(64, "")), kExitEarlyFailure);
  EXPECT_EQ(Screen().RowText(3), Row(1, "Bad file name"));
  EXPECT_EQ(Screen().RowText(4), Row(1, "Hit any key to return to system"));
  EXPECT_EQ(keys.waits, 1);
  EXPECT_FALSE(station.Exists("ERROR.LOG"));
}

TEST_F(ErrorTrapTest, ErrorLogAloneWritesTheEntryOfTheStateAsItStands) {
  RunState& run = ArmedRun();
  // TrapFailure is not called here, so the test fills in the code and message that the entry is
  // made from.
  run.failure.error_code = kInputPastEndOfFile;
  run.failure.error_message = "Input past end of file";
  WriteErrorLog(run, "LASTDATA");
  EXPECT_TRUE(run.failure.error_log_under_way);
  EXPECT_EQ(station.ReadFile("ERROR.LOG"), kEntry62);
  // Writing the entry leaves the cursor alone; moving it is up to the trap.
  EXPECT_EQ(Screen().Cursor().row, 10);
  EXPECT_EQ(Screen().Cursor().column, 5);
}

}  // namespace
}  // namespace vortane
