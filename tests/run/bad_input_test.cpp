// Whole runs over hostile and oversized capture files.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
                                        "VORTANE.MSG", ".vortane-journal-VORTANE.MSG"})}),
    [](const auto& each) { return std::string(each.param.name); });

// Lines of the capture come from the radio and may be of any length. A
// message whose lines would not fit in a text is filed with them cut to fit,
// and the messages around it are filed as ever.
struct LongLineCase {
  const char* name;
  std::string message;                    // the second of three
  std::vector<std::size_t> line_lengths;  // of its message file
};

void PrintTo(const LongLineCase& each, std::ostream* out) { *out << each.name; }

std::string Message(const std::string& to, const std::string& from, const std::string& subject,
                    const std::string& body) {
  return CrLf({"From    : " + from, "To      : " + to, "Date    : 14 Mar 94 12:05",
               "Msgid   : 4711_QB1BBS", "Subject : " + subject, "Path    : QB1BBS"}) +
         body;
}

// The header lines as filed: To, From with its note, Date with its note,
// Msgid, Subject, the empty line.
std::vector<std::size_t> Filed(std::size_t to, std::size_t from, std::size_t subject,
                               std::vector<std::size_t> body) {
  std::vector<std::size_t> lengths = {to, from + 29, 25 + 46, 21, subject, 0};
  lengths.insert(lengths.end(), body.begin(), body.end());
  return lengths;
}

std::vector<std::size_t> LineLengths(const std::string& text) {
  std::vector<std::size_t> lengths;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lengths.push_back(end - at);
    at = end + 2;
  }
  return lengths;
}

std::vector<std::size_t> BodyPastTheText() {
  std::vector<std::size_t> lengths(313, 100);
  lengths.push_back(839);  // of 900, what fits with its line end
  return lengths;
}

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLineTest, MessageIsFiledWithItsLinesCutToFit) {
  WholeRun station;
  station.WriteFile("VORTANE.MSG", CaptureMessage("QB1ABC", "One", {"73"}) + GetParam().message +
                                       CaptureMessage("QB1CCC", "Three", {"c"}));

  EXPECT_EQ(station.Run(), 0);

  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.001"),
            CrLf({"To      : ALL", "From    : QB1ABC QB1BBS -- ( Reply to this station )",
                  "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.001 on 03-14-1994",
                  "Msgid   : 4711_QB1BBS", "Subject : One", "", "73"}));
  const std::string filed = station.ReadFile("BBS/DATA/DATA.002");
  EXPECT_EQ(LineLengths(filed), GetParam().line_lengths);
  EXPECT_EQ(filed.substr(0, 10), "To      : ");
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.003"),
            CrLf({"To      : ALL", "From    : QB1CCC QB1BBS -- ( Reply to this station )",
                  "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.003 on 03-14-1994",
                  "Msgid   : 4711_QB1BBS", "Subject : Three", "", "c"}));
  // Index and report lines stay within a text, so they can be read back.
  const std::string index = station.ReadFile("BBS/DATA/DATA0.IDX");
  ASSERT_EQ(LineLengths(index).size(), 3u);
  for (const std::size_t length : LineLengths(index)) EXPECT_LE(length, 32767u);
  EXPECT_EQ(index.substr(0, 21), ".001 < QB1ABC,  One\r\n");
  EXPECT_EQ(index.substr(index.size() - 23), ".003 < QB1CCC,  Three\r\n");
  for (const std::size_t length : LineLengths(station.ReadFile("VORTANE.OUT"))) {
    EXPECT_LE(length, 32767u);
  }
  EXPECT_FALSE(station.Exists("VORTANE.MSG"));
  EXPECT_FALSE(station.Exists("ERROR.LOG"));
}

INSTANTIATE_TEST_SUITE_P(
    Captures, LongLineTest,
    ::testing::Values(
        LongLineCase{"subject_of_100_kilobytes",
                     Message("ALL", "QB1XYZ QB1BBS", std::string(100000, 's'), "73\r\n"),
                     Filed(13, 23, 32600, {2})},
        LongLineCase{"from_line_of_100_kilobytes",
                     Message("ALL", "QB1XYZ" + std::string(100000, 'f'), "Two", "73\r\n"),
                     Filed(13, 32610, 13, {2})},
        LongLineCase{"to_line_of_100_kilobytes",
                     Message(std::string(100000, 't'), "QB1XYZ QB1BBS", "Two", "73\r\n"),
                     Filed(32600, 23, 13, {2})},
        LongLineCase{
            "header_lines_too_long_together",
            Message(std::string(19990, 't'), "QB1XYZ QB1BBS", std::string(19990, 's'), "73\r\n"),
            Filed(16307, 23, 16306, {2})},
        LongLineCase{"body_line_of_100_kilobytes",
                     Message("ALL", "QB1XYZ QB1BBS", "Two", std::string(100000, 'x') + "\r\nb\r\n"),
                     Filed(13, 23, 13, {32765})},
        LongLineCase{"body_line_taking_the_body_past_the_text",
                     Message("ALL", "QB1XYZ QB1BBS", "Two",
                             [] {
                               std::string body;
                               for (int i = 0; i < 313; ++i) body += std::string(100, 'x') + "\r\n";
                               return body + std::string(900, 'y') + "\r\n";
                             }()),
                     Filed(13, 23, 13, BodyPastTheText())}),
    [](const auto& each) { return std::string(each.param.name); });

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
