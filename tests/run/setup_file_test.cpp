/*
 * Checks how the setup file becomes a station call, a message directory and a message limit, or
 * else an outcome or a failure. A test writes HALDREN.CFG, puts an area word in a RunState, calls
 * ReadSetupFile and looks at the state, while a recording console keeps bell and messages in
 * order. The file is expected to hold five non-empty heading lines, the first being the call, and
 * then pairs of an area line and a limit line. SetupAreas goes through the same file but gives the
 * directories of all its areas.
 */
#include "run/setup_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "state/run_state.h"
#include "support/temp_station.h"
#include "support/whole_run.h"

namespace vortane {
namespace {

using testing::CrLf;

// Records the console operations in the order they are made.
class RecordingConsole : public Console {
 public:
  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  // The place is fixed and asking for it is not recorded, so the expected lists hold just the
  // operations that change the console.
  CursorPlace ReadCursor() override { return {10, 5}; }
  void PlaceCursor(int row, int column) override {
    calls.push_back("place " + std::to_string(row) + "," + std::to_string(column));
  }
  // The line end is part of the record, so a message written without one fails the comparison.
  void WriteConsole(const std::string& text, bool line_end) override {
    calls.push_back("write " + text + (line_end ? "|end" : ""));
  }
  void ClearScreen() override { calls.push_back("clear"); }
  void SoundBell() override { calls.push_back("bell"); }

  std::vector<std::string> calls;
};

// The call and the four lines after it, which the run does not use.
std::string Heading() { return CrLf({"qb1bbs", "(not used)", "(not used)", "(not used)", "x"}); }

// Holds one station, host and state for a test. Read goes on using state_, so a test that calls it
// in a loop relies on a new reading clearing the directory and limit of the one before.
class SetupFileTest : public ::testing::Test {
 protected:
  SetupFileTest()
      : host_{station_.Files(), console_, station_.Time(), station_.Keys()}, state_(host_) {}

  // Reads the setup file of the given bytes for an area; gives the failure
  // code raised, or 0.
  int Read(const std::string& bytes, const std::string& area = "DATA") {
    station_.WriteFile("HALDREN.CFG", bytes);
    state_.command_line.area = area;
    try {
      const SetupOutcome outcome = ReadSetupFile(state_);
      // An entry gives a limit of at least 199, so 0 can stand for no matching entry. kMissing is
      // not expected, because the file has just been written.
      EXPECT_EQ(outcome,
                state_.setup.message_limit == 0 ? SetupOutcome::kNoAreaEntry : SetupOutcome::kRead);
    } catch (const Failure& failure) {
      // A failure skips the outcome check above and comes back as its number, which leaves 0 to
      // mean that nothing was raised.
      return CodeNumber(failure.code());
    }
    return 0;
  }

  // The order of these members matters: C++ initialises them as declared, and host_ is built from
  // station_ and console_, then state_ from host_.
  testing::TempStation station_;
  RecordingConsole console_;
  Host host_;
  RunState state_;
};

TEST_F(SetupFileTest, ExampleFileForEachArea) {
  const std::string example =
      Heading() + CrLf({"", "DATA D:\\STATION\\MSG\\DATA\\", "500", "TECH D:\\STATION\\MSG\\TECH\\",
                        "1000", "WX   E:\\WX\\", "2"});
  struct Case {
    const char* area;
    const char* directory;
    int limit;
  };
  const Case cases[] = {
      {"DATA", "D:\\STATION\\MSG\\DATA\\", 499},
      {"TECH", "D:\\STATION\\MSG\\TECH\\", 999},
      {"WX", "E:\\WX\\", 199},
      {"SALE", "", 0},
  };
  for (const Case& each : cases) {
    // The state is new for each area but the console is shared, so the list at the end covers four
    // readings: three that find their entry and add nothing, and SALE with its bell and message.
    RunState state(host_);
    state.command_line.area = each.area;
    station_.WriteFile("HALDREN.CFG", example);
    EXPECT_EQ(ReadSetupFile(state),
              each.limit == 0 ? SetupOutcome::kNoAreaEntry : SetupOutcome::kRead);
    EXPECT_EQ(state.setup.station_call, "QB1BBS") << each.area;
    EXPECT_EQ(state.setup.message_directory, each.directory) << each.area;
    EXPECT_EQ(state.setup.message_limit, each.limit) << each.area;
    EXPECT_FALSE(state.files.IsOpen(kSetupChannel)) << "setup file left open";
  }
  const std::vector<std::string> only_sale = {
      "bell",
      "write *** Vortane ERROR *** Can't find area SALE, have you edited HALDREN.CFG ? |end"};
  EXPECT_EQ(console_.calls, only_sale);
}

TEST_F(SetupFileTest, LimitLines) {
  struct Case {
    std::string line;
    int limit;
  };
  // Exactly 1000 gives 999. Otherwise the first character decides: a digit d from 3 to 9 gives d *
  // 100 - 1, so 5x gives 5 * 100 - 1 = 499, and whatever else stands there, or an empty line,
  // gives 199. That is why 1900, 1000 with a blank after it and 5 with a blank before it all end
  // at 199.
  const Case cases[] = {
      {"1000", 999}, {"500", 499},   {"5", 499},  {"5x", 499}, {"3", 299},   {"9", 899},
      {"1900", 199}, {"1000 ", 199}, {"0", 199},  {"1", 199},  {"2", 199},   {"", 199},
      {" 5", 199},   {"T", 199},     {"&7", 199}, {"-9", 199}, {"\t9", 199}, {"9\t", 899},
  };
  for (const Case& each : cases) {
    ASSERT_EQ(Read(Heading() + CrLf({"DATA D:\\A\\", each.line})), 0) << '"' << each.line << '"';
    EXPECT_EQ(state_.setup.message_limit, each.limit) << '"' << each.line << '"';
  }
}

TEST_F(SetupFileTest, FailuresWhileReading) {
  struct Case {
    const char* what;
    std::string bytes;
    ErrorCode code;
  };
  // Empty lines do not count towards the heading, so qb1bbs, a, b and c are one line short of
  // five. A matching area line needs a limit line after it and a space in it; a tab does not serve
  // as that space.
  const Case cases[] = {
      {"empty file", "", kInputPastEndOfFile},
      {"four non-empty lines", CrLf({"qb1bbs", "", "a", "b", "", "c", ""}), kInputPastEndOfFile},
      {"matching area line last", Heading() + CrLf({"SALE X\\", "1", "DATA D:\\A\\"}),
       kInputPastEndOfFile},
      {"matching area line last, no line end", Heading() + "DATA D:\\A\\", kInputPastEndOfFile},
      {"area name alone", Heading() + CrLf({"DATA", "500"}), kIllegalFunctionCall},
      {"tab before the directory", Heading() + CrLf({"DATA\tD:\\A\\", "500"}),
       kIllegalFunctionCall},
  };
  for (const Case& each : cases) {
    RunState state(host_);
    state.command_line.area = "DATA";
    station_.WriteFile("HALDREN.CFG", each.bytes);
    // With kNone and an empty name to start from, a reading that raises nothing fails both
    // comparisons below.
    ErrorCode raised = ErrorCode::kNone;
    std::string file;
    try {
      ReadSetupFile(state);
    } catch (const Failure& failure) {
      raised = failure.code();
      file = failure.file();
    }
    EXPECT_EQ(raised, each.code) << each.what;
    EXPECT_EQ(file, "HALDREN.CFG") << each.what;
  }
}

TEST_F(SetupFileTest, NothingAfterTheHeading) {
  // A heading without areas is no failure: Read also checks that the outcome is kNoAreaEntry.
  ASSERT_EQ(Read(Heading()), 0);
  EXPECT_EQ(state_.setup.station_call, "QB1BBS");
  EXPECT_EQ(state_.setup.message_directory, "");
  EXPECT_EQ(state_.setup.message_limit, 0);
}

TEST_F(SetupFileTest, EmptyLinesAmongTheHeadingArePassedOver) {
  // The five heading lines are qb1bbs, a, b, c and d. Spaces are trimmed from both ends of the
  // call but a tab is not, so the tab before the last space stays.
  ASSERT_EQ(
      Read(CrLf({"", "", "  qb1bbs\t ", "", "a", "b", "", "", "c", "d", "DATA D:\\A\\", "3"})), 0);
  EXPECT_EQ(state_.setup.station_call, "QB1BBS\t");
  EXPECT_EQ(state_.setup.message_directory, "D:\\A\\");
  EXPECT_EQ(state_.setup.message_limit, 299);
}

TEST_F(SetupFileTest, CallOfSpacesOnlyIsEmpty) {
  // Four spaces make a non-empty line, so it is taken as the call and only then trimmed to
  // nothing.
  ASSERT_EQ(Read(CrLf({"    ", "a", "b", "c", "d"})), 0);
  EXPECT_EQ(state_.setup.station_call, "");
}

TEST_F(SetupFileTest, MatchingEntriesJoinTheirDirectoriesAndTheLastLimitWins) {
  // The limits 300 and 7 give 299 and then 699; the later replaces the earlier, whereas the
  // directories are put one after the other.
  ASSERT_EQ(Read(Heading() + CrLf({"DATA D:\\A\\", "300", "TECH T:\\", "4", "DATA E:\\B\\", "7"})),
            0);
  EXPECT_EQ(state_.setup.message_directory, "D:\\A\\E:\\B\\");
  EXPECT_EQ(state_.setup.message_limit, 699);
}

TEST_F(SetupFileTest, AreaLinesMatchOnTheirFirstFourCharacters) {
  struct Case {
    const char* area;
    std::string line;
    const char* directory;
    int limit;
  };
  // The area word is padded to four characters and compared with the first four of the line: WX
  // becomes WX and two blanks, which WX E does not match. DATAX matches DATA, and its directory
  // starts after the first space, so the X is left out.
  const Case cases[] = {
      {"WX", "WX   E:\\WX\\", "E:\\WX\\", 499},
      {"WX", "WX E:\\WX\\", "", 0},
      {"DATA", "data D:\\MSG\\", "", 0},
      {"DATA", "DATAX D:\\MSG\\", "D:\\MSG\\", 499},
      {"A", "A   Q:\\", "Q:\\", 499},
      // Blanks and control bytes leave the directory; bytes above 127 stay.
      {"DATA", "DATA D:\\MSG\\ main", "D:\\MSG\\main", 499},
      {"DATA", "DATA \tD:\\\x01M\xE4\\\t", "D:\\M\xE4\\", 499},
      // Nothing after the space: no directory, yet the next line is the limit.
      {"DATA", "DATA ", "", 499},
  };
  for (const Case& each : cases) {
    ASSERT_EQ(Read(Heading() + CrLf({each.line, "500"}), each.area), 0) << each.line;
    EXPECT_EQ(state_.setup.message_directory, each.directory) << each.line;
    EXPECT_EQ(state_.setup.message_limit, each.limit) << each.line;
  }
}

TEST_F(SetupFileTest, LimitLineIsNotExaminedAsAnAreaLine) {
  // The second DATA line is taken as the limit of the first. It starts with D, not a digit, so the
  // limit is 199, and 700 is then a line that matches no area.
  ASSERT_EQ(Read(Heading() + CrLf({"DATA D:\\A\\", "DATA D:\\B\\", "700"})), 0);
  EXPECT_EQ(state_.setup.message_directory, "D:\\A\\");
  EXPECT_EQ(state_.setup.message_limit, 199);
}

// The start of a run knows every area with the message directory its lines
// join to; an area whose lines give none files in the station directory.
TEST_F(SetupFileTest, EveryAreaWithItsMessageDirectory) {
  station_.WriteFile("HALDREN.CFG", Heading() + CrLf({"", "DATA D:\\A\\", "500", "NEWS ", "200",
                                                      "WX   E:\\WX\\", "2", "DATA E:\\B\\", "7"}));
  const std::vector<SetupArea> areas = SetupAreas(state_);
  // Areas come in the order they first appear, with keys padded to four characters, and the second
  // DATA line joins the first. The size is asserted because the loop indexes expected by it.
  ASSERT_EQ(areas.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DATA", "D:\\A\\E:\\B\\"}, {"NEWS", ""}, {"WX  ", "E:\\WX\\"}};
  for (std::size_t at = 0; at < areas.size(); ++at) {
    EXPECT_EQ(areas[at].key, expected[at].first);
    EXPECT_EQ(areas[at].message_directory, expected[at].second) << areas[at].key;
  }
}

TEST_F(SetupFileTest, MissingFileSoundsTheBellAndShowsItsMessage) {
  state_.command_line.area = "DATA";
  station_.MakeDirectory("HALDREN.CFG");  // a directory is not the setup file
  EXPECT_EQ(ReadSetupFile(state_), SetupOutcome::kMissing);
  const std::vector<std::string> expected = {
      "bell",
      "write *** Vortane ERROR *** Can't find setup file, have you edited HALDREN.CFG ? |end"};
  EXPECT_EQ(console_.calls, expected);
  // Nothing of the setup may be filled in when the file is missing.
  EXPECT_EQ(state_.setup.station_call, "");
  EXPECT_EQ(state_.setup.message_limit, 0);
}

}  // namespace
}  // namespace vortane
