/*
 * Files captured messages into a temporary station and reads the host files back, to check both
 * their text and their names. The fixture's Write passes the area and number extension from the
 * run's state to BuildHeaderBlock, then hands the block and the body to WriteMessageFile, so a
 * test changes the state before it calls Write. One test runs the numbering and the capture
 * scanner ahead of the write, and the last calls BuildHeaderBlock alone to check how overlong
 * lines are cut.
 */
#include "filing/message_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "filing/capture_scanner.h"
#include "filing/numbering.h"
#include "state/run_state.h"
#include "support/raised_code.h"
#include "support/temp_station.h"

namespace vortane {
namespace {

using testing::TempStation;

// filing_date holds the same day as date_line, the day the filed header shows as 03-14-1994.
CapturedMessage AntennaForSale(const std::string& body_text) {
  CapturedMessage message;
  message.from_line = "From    : QB1ABC QB1BBS";
  message.sender_call = "QB1ABC";
  message.to_line = "To      : ALL";
  message.date_line = "Date    : 14 Mar 94 12:05";
  message.msgid_line = "Msgid   : 4711_QB1BBS";
  message.subject_line = "Subject : Antenna for sale";
  message.filing_date = {1994, 3, 14, 12, 5, 0, 0};
  message.body_text = body_text;
  return message;
}

// The header lines in filed order, To ahead of From, without the empty line before the body; tests
// append that themselves.
const char* const kAntennaHeader =
    "To      : ALL\r\n"
    "From    : QB1ABC QB1BBS -- ( Reply to this station )\r\n"
    "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.005 on 03-14-1994\r\n"
    "Msgid   : 4711_QB1BBS\r\n"
    "Subject : Antenna for sale\r\n";

class MessageWriterTest : public ::testing::Test {
 protected:
  // The directory must exist, since a write into a missing one fails, and its name ends in a
  // backslash because the area follows it directly.
  MessageWriterTest() {
    station.MakeDirectory("BBS/DATA");
    state.command_line.area = "DATA";
    state.setup.message_directory = "BBS\\DATA\\";
    state.filing.number_extension = ".005";
  }

  void Write(const CapturedMessage& message) {
    WriteMessageFile(
        state, BuildHeaderBlock(message, state.command_line.area, state.filing.number_extension),
        message.body_text);
  }

  TempStation station;
  Host host = station.MakeHost();
  RunState state{host};
};

TEST_F(MessageWriterTest, WritesTheRewrittenHeaderBlockAndTheBody) {
  // Written after midnight: the date is still the one the message was taken on.
  station.Time().Set({1994, 3, 15, 0, 0, 10, 0});
  Write(AntennaForSale("Two element beam, good condition.\r\n73\r\n"));
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.005"),
            "To      : ALL\r\n"
            "From    : QB1ABC QB1BBS -- ( Reply to this station )\r\n"
            "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.005 on 03-14-1994\r\n"
            "Msgid   : 4711_QB1BBS\r\n"
            "Subject : Antenna for sale\r\n"
            "\r\n"
            "Two element beam, good condition.\r\n"
            "73\r\n");
}

TEST_F(MessageWriterTest, EmptyBodyEndsWithTheEmptyLine) {
  Write(AntennaForSale(""));
  // The extra line end is the separator, which stays even when no body follows.
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.005"), std::string(kAntennaHeader) + "\r\n");
}

TEST_F(MessageWriterTest, ReplacesTheMessageFileOfAWrappedNumber) {
  // Longer than the new file, so a write that kept the old contents would leave a tail of o's.
  station.WriteFile("BBS/DATA/DATA.005", std::string(5000, 'o'));
  Write(AntennaForSale("new\r\n"));
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.005"), std::string(kAntennaHeader) + "\r\nnew\r\n");
}

TEST_F(MessageWriterTest, NameIsDirectoryAreaAndExtensionJoined) {
  struct NameCase {
    std::string message_directory;
    std::string number_extension;
    std::string host_path;
  };
  // The parts are joined as they stand, with no separator put in: BBS\DATA, DATA and .007 give
  // BBS\DATADATA.007, a file in BBS. An empty directory leaves the file in the station's own.
  const std::vector<NameCase> cases = {
      {"BBS\\DATA\\", ".005", "BBS/DATA/DATA.005"},
      {"BBS/DATA/", ".006", "BBS/DATA/DATA.006"},
      {"", ".001", "DATA.001"},
      {"BBS\\DATA", ".007", "BBS/DATADATA.007"},
  };
  for (const auto& each : cases) {
    state.setup.message_directory = each.message_directory;
    state.filing.number_extension = each.number_extension;
    Write(AntennaForSale("x\r\n"));
    EXPECT_TRUE(station.Exists(each.host_path)) << each.host_path;
  }
}

TEST_F(MessageWriterTest, MissingDirectoryFailsNamingTheMessageFile) {
  state.setup.message_directory = "BBS\\NONE\\";
  EXPECT_EQ(testing::RaisedCode([&] { Write(AntennaForSale("x\r\n")); }), kPathNotFound);
  // The name is reported as the program spells it, with backslashes, not as a host path.
  EXPECT_EQ(testing::RaisedFile([&] { Write(AntennaForSale("x\r\n")); }), "BBS\\NONE\\DATA.005");
}

TEST_F(MessageWriterTest, FilesACapturedMessageUnderItsNumber) {
  station.WriteFile("LASTDATA", " 4\r\n");
  // The Path line goes into neither the filed header nor the body, and the second From line ends
  // the first message's body.
  station.WriteFile("ZELTDATA.MSG",
                    "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n"
                    "Msgid   : 4711_QB1BBS\r\nSubject : Antenna for sale\r\nPath    : QB1BBS\r\n"
                    "Two element beam, good condition.\r\n73\r\nFrom    : QC2XYZ QB1BBS\r\n");
  state.command_line.capture_file_name = "ZELTDATA.MSG";
  // With a limit of 0 the number would be 1 whatever the counter holds; under 199, the 4 leads to
  // .005.
  state.setup.message_limit = 199;
  OpenCapture(state);
  CapturedMessage message;
  ASSERT_FALSE(CaptureAtEnd(state));
  TakeMessageNumber(state);
  ASSERT_EQ(ScanPass(state, message), ScanOutcome::kMessageFound);
  KeepMessageNumber(state);
  Write(message);
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.005"),
            std::string(kAntennaHeader) + "\r\nTwo element beam, good condition.\r\n73\r\n");
}

// Header lines that together would make a block longer than a text give up
// as many bytes as it is over, the longest first; the block's own texts stay.
TEST(HeaderBlockTest, LinesTooLongTogetherAreCutTheLongestFirst) {
  // The block's own texts and line ends take 85 bytes with area DATA, the
  // From, Date and Msgid lines 69: 32613 are left for the To and Subject lines.
  struct Case {
    const char* what;
    std::size_t to, subject;            // lengths of the two lines given
    std::size_t to_kept, subject_kept;  // and as the block holds them
  };
  // Lengths include the ten-byte label but not the line end. In the second case 40000 bytes are
  // 7387 over 32613, so both lines shrink together and the odd byte stays with To. In the third,
  // 36000 are 3387 over, and To alone gives them up, since at 16613 it is still the longer.
  const Case cases[] = {
      {"one line of the longest text", 13, 32767, 13, 32600},
      {"two lines too long together", 20000, 20000, 16307, 16306},
      {"the shorter line stays whole", 20000, 16000, 16613, 16000},
      {"just fitting", 13, 32600, 13, 32600},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    CapturedMessage message = AntennaForSale("");
    message.to_line = "To      : " + std::string(each.to - 10, 't');
    message.subject_line = "Subject : " + std::string(each.subject - 10, 's');

    const std::string block = BuildHeaderBlock(message, "DATA", ".005");

    // Cuts come off the end of a line, so its label survives.
    const std::string expected =
        message.to_line.substr(0, each.to_kept) +
        "\r\nFrom    : QB1ABC QB1BBS -- ( Reply to this station )\r\n"
        "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.005 on 03-14-1994\r\n"
        "Msgid   : 4711_QB1BBS\r\n" +
        message.subject_line.substr(0, each.subject_kept) + "\r\n";
    // Sizes only on failure: the texts are long.
    EXPECT_TRUE(block == expected)
        << block.size() << " bytes, not " << expected.size() << "; To " << block.find("\r\n");
    // The kept lengths add up to 32613 in all four cases, which puts the block exactly at this
    // bound.
    EXPECT_LE(block.size(), 32767u);
  }
}

}  // namespace
}  // namespace vortane
