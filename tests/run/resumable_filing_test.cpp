#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/whole_run.h"

namespace vortane::testing {
namespace {

constexpr const char* kCommand = "/DATA /O X";  // reports accumulate in ZELTDATA.OUT

std::string Message(int n) {
  const std::string number = std::to_string(n);
  return CaptureMessage("QB1AA" + number, "Offer " + number, {"body " + number});
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// A capture file of four messages for area DATA, whose counter stands at 97:
// the first two go to the index file of hundred 0, the others to that of
// hundred 1, which holds an older line.
class ResumableFilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_->WriteFile("ZELTDATA.MSG", Message(1) + Message(2) + Message(3) + Message(4));
    station_->WriteFile("LASTDATA", " 97\r\n");
    station_->WriteFile("BBS/DATA/DATA1.IDX", ".150 < QB1OLD,  Old\r\n");
  }

  // A first run that fails at the index line of the third message.
  void FailAtTheThirdIndexLine() {
    station_->MakeReadOnly("BBS/DATA/DATA1.IDX");
    ASSERT_EQ(station_->Run(kCommand), 1);
    std::filesystem::permissions(station_->PathOf("BBS/DATA/DATA1.IDX"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }

  // A first run that files everything and fails at its report, which
  // follows an older one.
  void FailAtTheReport() {
    station_->WriteFile("ZELTDATA.OUT", "older report\r\n");
    station_->MakeReadOnly("ZELTDATA.OUT");
    ASSERT_EQ(station_->Run(kCommand), 1);
    std::filesystem::permissions(station_->PathOf("ZELTDATA.OUT"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }

  // Each message file of the area as its extension and the body it holds.
  std::vector<std::string> MessageFiles() const {
    std::vector<std::string> files;
    for (const auto& name : station_->Names("BBS/DATA")) {
      if (name.size() != 8) continue;
      const std::string bytes = station_->ReadFile("BBS/DATA/" + name);
      files.push_back(name.substr(4) + " " + bytes.substr(bytes.rfind("body ")));
    }
    return files;
  }
  std::vector<std::string> IndexLines(const char* name) const {
    return LinesOf(station_->ReadFile(std::string("BBS/DATA/") + name));
  }
  std::vector<std::string> ReportLines() const {
    std::vector<std::string> lines;
    for (const auto& line : LinesOf(station_->ReadFile("ZELTDATA.OUT"))) {
      if (line.rfind("Filed by", 0) == 0) lines.push_back(line.substr(17));
    }
    return lines;
  }
  void ExpectNothingLeft() const {
    EXPECT_FALSE(station_->Exists("ZELTDATA.MSG"));
    EXPECT_FALSE(station_->Exists(".vortane-journal-ZELTDATA.MSG"));
  }

  std::unique_ptr<WholeRun> station_ = std::make_unique<WholeRun>();
};

// The next run finishes the message the failed run was filing and files the
// rest: each message in one file, with one index line and one report line.
TEST_F(ResumableFilingTest, ARunAfterAFailedOneFilesEachMessageOnce) {
  FailAtTheThirdIndexLine();
  EXPECT_EQ(ReportLines(), std::vector<std::string>());

  EXPECT_EQ(station_->Run(kCommand), 0);
  EXPECT_EQ(MessageFiles(), std::vector<std::string>({".098 body 1\r\n", ".099 body 2\r\n",
                                                      ".100 body 3\r\n", ".101 body 4\r\n"}));
  EXPECT_EQ(IndexLines("DATA0.IDX"),
            std::vector<std::string>({".098 < QB1AA1,  Offer 1", ".099 < QB1AA2,  Offer 2"}));
  EXPECT_EQ(IndexLines("DATA1.IDX"),
            std::vector<std::string>(
                {".150 < QB1OLD,  Old", ".100 < QB1AA3,  Offer 3", ".101 < QB1AA4,  Offer 4"}));
  EXPECT_EQ(ReportLines(),
            std::vector<std::string>({".098 < QB1AA1,  Offer 1", ".099 < QB1AA2,  Offer 2",
                                      ".100 < QB1AA3,  Offer 3", ".101 < QB1AA4,  Offer 4"}));
  EXPECT_EQ(station_->ReadFile("LASTDATA"), " 101\r\n");
  EXPECT_EQ(station_->Screen().RowText(24).substr(30, 20), "  4 Files  processed");
  ExpectNothingLeft();
}

// Messages the collecting program added after the failed run follow the
// filed ones.
TEST_F(ResumableFilingTest, ACaptureThatGrewFilesOnlyWhatFollowsTheFiledMessages) {
  FailAtTheThirdIndexLine();
  std::ofstream(station_->PathOf("ZELTDATA.MSG"), std::ios::binary | std::ios::app)
      << Message(5) << Message(6);

  EXPECT_EQ(station_->Run(kCommand), 0);
  EXPECT_EQ(MessageFiles(),
            std::vector<std::string>({".098 body 1\r\n", ".099 body 2\r\n", ".100 body 3\r\n",
                                      ".101 body 4\r\n", ".102 body 5\r\n", ".103 body 6\r\n"}));
  EXPECT_EQ(ReportLines().size(), 6u);
  EXPECT_EQ(ReportLines().back(), ".103 < QB1AA6,  Offer 6");
  ExpectNothingLeft();
}

// The collecting program was still writing the last message when a run read
// the capture file to its end, and the run failed: at that message's index
// line, or at its report. The next run files that message again under its
// number with the whole body, then what follows, and reports each once.
TEST_F(ResumableFilingTest, ALastMessageStillBeingWrittenIsFiledWholeByTheNextRun) {
  for (const bool at_the_report : {false, true}) {
    SCOPED_TRACE(at_the_report ? "failed at the report" : "failed at its index line");
    station_ = std::make_unique<WholeRun>();
    station_->WriteFile("ZELTDATA.MSG", Message(1) + Message(2) + Message(3));
    station_->WriteFile("LASTDATA", " 97\r\n");
    if (at_the_report) {
      FailAtTheReport();
    } else {
      station_->WriteFile("BBS/DATA/DATA1.IDX", ".150 < QB1OLD,  Old\r\n");
      FailAtTheThirdIndexLine();
    }
    std::ofstream(station_->PathOf("ZELTDATA.MSG"), std::ios::binary | std::ios::app)
        << "rest of 3\r\n"
        << Message(4);

    EXPECT_EQ(station_->Run(kCommand), 0);
    EXPECT_EQ(MessageFiles(),
              std::vector<std::string>({".098 body 1\r\n", ".099 body 2\r\n",
                                        ".100 body 3\r\nrest of 3\r\n", ".101 body 4\r\n"}));
    EXPECT_EQ(IndexLines("DATA1.IDX").back(), ".101 < QB1AA4,  Offer 4");
    EXPECT_EQ(ReportLines(),
              std::vector<std::string>({".098 < QB1AA1,  Offer 1", ".099 < QB1AA2,  Offer 2",
                                        ".100 < QB1AA3,  Offer 3", ".101 < QB1AA4,  Offer 4"}));
    ExpectNothingLeft();
  }
}

// A capture file that is not the one read, or whose filed part has changed,
// is filed whole, as a new one would be.
TEST_F(ResumableFilingTest, ACaptureChangedInItsFiledPartIsFiledWhole) {
  const std::string changed = Message(1) + Message(2) + Message(7) + Message(4);
  for (const bool same_file : {true, false}) {
    SCOPED_TRACE(same_file ? "bytes changed in place" : "another file in its place");
    station_ = std::make_unique<WholeRun>();
    SetUp();
    FailAtTheThirdIndexLine();
    if (same_file) {
      std::ofstream(station_->PathOf("ZELTDATA.MSG"), std::ios::binary | std::ios::trunc)
          << changed;
    } else {
      station_->WriteFile("NEW.MSG", changed);
      std::filesystem::rename(station_->PathOf("NEW.MSG"), station_->PathOf("ZELTDATA.MSG"));
    }

    EXPECT_EQ(station_->Run(kCommand), 0);
    EXPECT_EQ(ReportLines(),
              std::vector<std::string>({".101 < QB1AA1,  Offer 1", ".102 < QB1AA2,  Offer 2",
                                        ".103 < QB1AA7,  Offer 7", ".104 < QB1AA4,  Offer 4"}));
    ExpectNothingLeft();
  }
}

// A run that filed everything and failed at its report leaves the report to
// the next run, which files nothing again.
TEST_F(ResumableFilingTest, AReportThatFailedIsWrittenOnceByTheNextRun) {
  FailAtTheReport();

  EXPECT_EQ(station_->Run(kCommand), 0);
  EXPECT_EQ(station_->ReadFile("LASTDATA"), " 101\r\n");
  EXPECT_EQ(MessageFiles().size(), 4u);
  EXPECT_EQ(station_->ReadFile("ZELTDATA.OUT").rfind("older report\r\nSP QB1BBS", 0), 0u);
  EXPECT_EQ(ReportLines(),
            std::vector<std::string>({".098 < QB1AA1,  Offer 1", ".099 < QB1AA2,  Offer 2",
                                      ".100 < QB1AA3,  Offer 3", ".101 < QB1AA4,  Offer 4"}));
  ExpectNothingLeft();
}

// A record whose capture file has gone is removed by the run that finds no
// capture file; nothing else is touched.
TEST_F(ResumableFilingTest, ARecordWithoutItsCaptureFileGoesAtTheQuietEnd) {
  std::filesystem::remove(station_->PathOf("ZELTDATA.MSG"));
  station_->WriteFile(".vortane-journal-ZELTDATA.MSG", "capture 1 2 0000000000000000\n");
  EXPECT_EQ(station_->Run(kCommand), 0);
  EXPECT_EQ(station_->Listing(), "BBS\nHALDREN.CFG\nLASTDATA\n");
}

// The shortest messages, filed into a message directory that HALDREN.CFG
// names with a long text, make a journal of a thousand times the capture's
// size; the run after one that failed takes it up all the same.
TEST(ResumableFilingJournalTest, AJournalOfTheLongestDirectoryNamesIsTakenUp) {
  WholeRun station;
  // A part of a name keeps three letters of its extension.
  const std::string directory = "BBS\\DATA.NEW" + std::string(32000, 'W') + "\\";
  station.MakeDirectory("BBS/DATA.NEW");
  station.WriteFile("HALDREN.CFG",
                    CrLf({"qb1bbs", "x", "x", "x", "x", "", "DATA " + directory, "500"}));
  std::string capture;
  for (int message = 0; message < 300; ++message) {
    capture += "From    : \rTo      : \rDate    : \rMsgid   : \rSubject : \r\r";
  }
  // The last message is still being written.
  station.WriteFile("ZELTDATA.MSG", capture + "From    : X\rTo      : ALL");
  ASSERT_EQ(station.Run("/DATA"), 1);
  ASSERT_GT(std::filesystem::file_size(station.PathOf(".vortane-journal-ZELTDATA.MSG")),
            1000 * capture.size());
  std::ofstream(station.PathOf("ZELTDATA.MSG"), std::ios::binary | std::ios::app)
      << "\rDate    : \rMsgid   : \rSubject : \r\r";

  EXPECT_EQ(station.Run("/DATA"), 0);
  std::size_t message_files = 0;
  for (const auto& name : station.Names("BBS/DATA.NEW")) {
    message_files += name.size() == 8 ? 1 : 0;
  }
  EXPECT_EQ(message_files, 301u);
  EXPECT_FALSE(station.Exists("ZELTDATA.MSG"));
  EXPECT_FALSE(station.Exists(".vortane-journal-ZELTDATA.MSG"));
}

}  // namespace
}  // namespace vortane::testing
