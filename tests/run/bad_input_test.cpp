// Whole runs over hostile and oversized capture files.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/confined_station.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

// A screen model that also keeps every text it was given.
class RecordingScreen : public ScreenModel {
 public:
  void WriteConsole(const std::string& text, bool line_end) override {
    written += text;
    ScreenModel::WriteConsole(text, line_end);
  }
  std::string written;
};

// Every entry below the station, directories with a trailing "/".
std::set<std::string> Tree(const TempStation& station) {
  std::set<std::string> names;
  const std::filesystem::path top(station.Directory());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    names.insert(entry.path().lexically_relative(top).string() + (entry.is_directory() ? "/" : ""));
  }
  return names;
}

bool AllPrintable(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
  }
  return true;
}

// Header and body lines that hold path separators, "..", and control bytes
// and escape sequences (no CR, which ends a line, and no byte 26, which
// ends the data; a byte 0 is dropped from the line).
const std::string kHostileSender = "..\\..\\ETC/PASSWD\x1b[2J";
const std::string kControlBytes = [] {
  std::string bytes;
  for (int c = 1; c < 32; ++c) {
    if (c != '\r' && c != 26) bytes += static_cast<char>(c);
  }
  return bytes + "\x7f\xff";
}();

std::string HostileCapture() {
  return CrLf({"From    : " + kHostileSender + " QB1BBS", "To      : ../../x\x1b]0;owned\x07",
               "Date    : \x1b[2J\x1b[H" + std::string(1, '\0') + kControlBytes,
               "Msgid   : C:\\AUTOEXEC.BAT\x7f\xff",
               "Subject : ..\\..\\..\\boot.ini /O \x1b[31mred\x1b[0m\x07\x08", "Path    : \\\\x\\y",
               "../../../../tmp/evil", "\x1b]2;title\x07" + kControlBytes}) +
         CrLf({"From    : / QB1BBS", "To      : *.*", "Date    : ..", "Msgid   : \\",
               "Subject : /SALE /O ", "Path    : ..\\", "C:\\BBS\\SALE\\SALE.001"}) +
         CrLf({"From    : \xff\x1b\x07 QB1BBS", "To      : \x1b[6n",
               std::string("Date    : \x9b") + "2J", "Msgid   : LASTDATA", "Subject : HALDREN.CFG",
               "Path    : ERROR.LOG", ".."});
}

struct HostileCase {
  const char* name;
  std::string tail;  // after the three hostile messages
  int exit_status;
  std::set<std::string> files;
};

void PrintTo(const HostileCase& each, std::ostream* out) { *out << each.name; }

class HostileCaptureTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCaptureTest, NoCaptureByteReachesAFileNameOrTheTerminal) {
  WholeRun station;
  const std::string capture = HostileCapture() + GetParam().tail;
  station.WriteFile("VORTANE.MSG", capture);
  StationFiles files(station.Directory());
  RecordingScreen screen;
  Host host{files, screen, station.Time(), station.Keys()};

  EXPECT_EQ(RunVortane(host, ""), GetParam().exit_status);

  EXPECT_EQ(Tree(station), GetParam().files);
  EXPECT_TRUE(files.OutsideWrites().empty());
  EXPECT_TRUE(AllPrintable(screen.written)) << screen.written;
  for (const char* word : {"ETC", "PASSWD", "owned", "AUTOEXEC", "boot", "evil", "title"}) {
    EXPECT_EQ(screen.written.find(word), std::string::npos) << word;
  }
  // The bytes are the messages' own and reach their files unchanged.
  EXPECT_NE(
      station.ReadFile("BBS/DATA/DATA.001")
          .find("\r\nDate    : \x1b[2J\x1b[H" + kControlBytes + " --  Filed by Grisel as DATA.001"),
      std::string::npos);
  const std::string index_start = ".001 < " + kHostileSender + ",  ..\\..";
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA0.IDX").substr(0, index_start.size()), index_start);
  if (GetParam().exit_status == 1) {
    EXPECT_EQ(station.ReadFile("ERROR.LOG"),
              CrLf({"*** Vortane *** Execution error # 62", "03-14-1994    12:05:00",
                    "Input past end of file", "Last file opened LASTDATA", std::string(66, '-')}));
  }
}

const std::set<std::string> kStationBeforeAndCounter = {"BBS/", "BBS/DATA/", "BBS/SALE/",
                                                        "HALDREN.CFG", "LASTDATA"};

std::set<std::string> With(std::set<std::string> names, std::initializer_list<const char*> more) {
  for (const char* name : more) names.insert(name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HostileCaptureTest,
    ::testing::Values(HostileCase{"NormalEnd", "", 0,
                                  With(kStationBeforeAndCounter,
                                       {"BBS/DATA/DATA.001", "BBS/DATA/DATA.002",
                                        "BBS/DATA/DATA.003", "BBS/DATA/DATA0.IDX", "VORTANE.OUT"})},
                      // The capture ends inside a hostile message: the error end shows
                      // and logs the counter file, never a line of the capture. The
                      // progress record keeps what was filed for the next run.
                      HostileCase{"ErrorEnd",
                                  CrLf({"From    : \x1b[2J/..\\ QB1BBS", "To      : \x1b[2J"}), 1,
                                  With(kStationBeforeAndCounter,
                                       {"BBS/DATA/DATA.001", "BBS/DATA/DATA.002",
                                        "BBS/DATA/DATA.003", "BBS/DATA/DATA0.IDX", "ERROR.LOG",
                                        "VORTANE.MSG", ".vortane-progress-VORTANE.MSG"})}),
    [](const auto& each) { return std::string(each.param.name); });

// Line lengths around the longest text. A body line and its line end must
// fit in one text; a longer line cannot even be read.
struct LongLineCase {
  std::size_t length;
  bool filed;
};

void PrintTo(const LongLineCase& each, std::ostream* out) { *out << each.length; }

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLineTest, TooLongABodyLineIsAnErrorEndThatKeepsEverything) {
  WholeRun station;
  const std::string long_line(GetParam().length, 'x');
  const std::string capture = CaptureMessage("QB1ABC", "One", {"73"}) +
                              CaptureMessage("QB1XYZ", "Two", {long_line, "b"}) +
                              CaptureMessage("QB1CCC", "Three", {"c"});
  station.WriteFile("VORTANE.MSG", capture);
  const std::string first_message =
      CrLf({"To      : ALL", "From    : QB1ABC QB1BBS -- ( Reply to this station )",
            "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.001 on 03-14-1994",
            "Msgid   : 4711_QB1BBS", "Subject : One", "", "73"});

  if (GetParam().filed) {
    EXPECT_EQ(station.Run(), 0);
    // The line fills the body to the longest text; the next one is dropped.
    EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.002"),
              CrLf({"To      : ALL", "From    : QB1XYZ QB1BBS -- ( Reply to this station )",
                    "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.002 on 03-14-1994",
                    "Msgid   : 4711_QB1BBS", "Subject : Two", "", long_line}));
    EXPECT_TRUE(station.Exists("BBS/DATA/DATA.003"));
    EXPECT_FALSE(station.Exists("VORTANE.MSG"));
    return;
  }
  EXPECT_EQ(station.Run(), 1);
  EXPECT_EQ(station.ReadFile("VORTANE.MSG"), capture);
  EXPECT_EQ(station.ReadFile("ERROR.LOG"),
            CrLf({"*** Vortane *** Execution error # 5", "03-14-1994    12:05:00",
                  "Illegal function call", "Last file opened LASTDATA", std::string(66, '-')}));
  // The first message is filed whole; the second gets nothing.
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.001"), first_message);
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA0.IDX"), ".001 < QB1ABC,  One\r\n");
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 2\r\n");
  EXPECT_EQ(station.Listing("BBS/DATA"), "DATA.001\nDATA0.IDX\n");
  EXPECT_EQ(station.Listing(),
            ".vortane-progress-VORTANE.MSG\nBBS\nERROR.LOG\nHALDREN.CFG\nLASTDATA\nVORTANE.MSG\n");
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLineTest,
                         ::testing::Values(LongLineCase{32765, true}, LongLineCase{32766, false},
                                           LongLineCase{32767, false}, LongLineCase{32768, false},
                                           LongLineCase{40000, false}),
                         [](const auto& each) { return std::to_string(each.param.length); });

TEST(BadInputTest, BodyFarPastTheCapKeepsTheCappedBodyAndFindsTheNextMessage) {
  WholeRun station;
  // 20000 numbered lines of 100 bytes, two megabytes in one body.
  std::string capture = CaptureMessage("QB1ABC", "Huge", {});
  std::string kept;
  for (int line = 1; line <= 20000; ++line) {
    std::string text = std::to_string(100000 + line) + std::string(94, 'b');
    capture += text + "\r\n";
    if (line <= 314) kept += text + "\r\n";
  }
  capture += CaptureMessage("QB1XYZ", "After", {"de"});
  station.WriteFile("VORTANE.MSG", capture);

  EXPECT_EQ(station.Run(), 0);

  const std::string message = station.ReadFile("BBS/DATA/DATA.001");
  const std::string header_end = "Subject : Huge\r\n\r\n";
  ASSERT_NE(message.find(header_end), std::string::npos);
  // 313 lines stay below 32000; the 314th is kept whole and crosses it.
  EXPECT_EQ(message.substr(message.find(header_end) + header_end.size()), kept);
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.002").substr(0, 38),
            "To      : ALL\r\nFrom    : QB1XYZ QB1BBS");
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA0.IDX"),
            CrLf({".001 < QB1ABC,  Huge", ".002 < QB1XYZ,  After"}));
  EXPECT_FALSE(station.Exists("VORTANE.MSG"));
}

}  // namespace
}  // namespace vortane::testing
