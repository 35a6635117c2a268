#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_injecting_host_files.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

// Runs a change of the capture file, as a collecting program would make it,
// when the nth opening or look-up of a file whose host path holds path_part
// begins.
class ChangingHostFiles : public FaultInjectingHostFiles {
 public:
  ChangingHostFiles(HostFiles& inner, std::string path_part, int nth, std::function<void()> change)
      : FaultInjectingHostFiles(inner),
        path_part_(std::move(path_part)),
        nth_(nth),
        change_(std::move(change)) {}

  int Open(const std::string& path, int flags, int mode) override {
    Meet(path);
    return FaultInjectingHostFiles::Open(path, flags, mode);
  }
  int Stat(const std::string& path, HostStat* stat) override {
    Meet(path);
    return FaultInjectingHostFiles::Stat(path, stat);
  }

 private:
  void Meet(const std::string& path) {
    if (path.find(path_part_) != std::string::npos && ++openings_ == nth_) change_();
  }

  std::string path_part_;
  int nth_;
  int openings_ = 0;
  std::function<void()> change_;
};

std::string Message(const std::string& sender, const std::string& msgid) {
  return CrLf({"From    : " + sender + " QB1BBS", "To      : ALL", "Date    : 14 Mar 94 12:05",
               "Msgid   : " + msgid, "Subject : From " + sender, "Path    : QB1BBS", "73"});
}

const std::string kFirst = Message("QB1AAA", "6001_QB1BBS");
const std::string kSecond = Message("QB1BBB", "6002_QB1BBS");
const std::string kAdded = Message("QB1CCC", "6003_QB1BBS");

void Append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

class CaptureChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.WriteFile("VORTANE.MSG", kFirst + kSecond);
    station_.WriteFile("LASTDATA", " 4\r\n");
  }

  // The messages are committed after the capture file was read to its end:
  // the change comes when the journal is made for that commit (its first
  // opening only finds that there is none).
  int RunChangingAfterTheEnd(const std::function<void()>& change) {
    ChangingHostFiles host(station_.Files(), ".vortane-journal-", 2, change);
    return station_.Run(host);
  }

  // The failed run has filed and reported what it read and kept the capture
  // file; the next run files what is left of it (all of it when it is
  // another file) and reports that alone.
  void ExpectKeptForTheNextRun(const std::string& kept_capture,
                               const std::vector<std::string>& next_report) {
    EXPECT_EQ(station_.ReadFile("VORTANE.MSG"), kept_capture);
    EXPECT_EQ(
        station_.ReadFile("ERROR.LOG"),
        CrLf({"*** Vortane *** Execution error # 75", "03-14-1994    12:05:00",
              "Path/File access error", "Last file opened VORTANE.MSG", std::string(66, '-')}));
    EXPECT_TRUE(station_.Exists("BBS/DATA/DATA.006"));
    EXPECT_EQ(ReportLines(),
              std::vector<std::string>({"Filed by Vortane .005 < QB1AAA,  From QB1AAA",
                                        "Filed by Vortane .006 < QB1BBB,  From QB1BBB"}));

    EXPECT_EQ(station_.Run(), 0);
    EXPECT_FALSE(station_.Exists("VORTANE.MSG"));
    EXPECT_EQ(ReportLines(), next_report);
    std::string filed;
    for (int number = 5; number <= 20; ++number) {
      const std::string name =
          "BBS/DATA/DATA.0" + std::to_string(number / 10) + std::to_string(number % 10);
      if (station_.Exists(name)) filed += station_.ReadFile(name);
    }
    for (std::size_t at = kept_capture.find("Msgid   : "); at != std::string::npos;
         at = kept_capture.find("Msgid   : ", at + 1)) {
      const std::string msgid = kept_capture.substr(at, kept_capture.find('\r', at) - at);
      EXPECT_NE(filed.find(msgid + "\r\n"), std::string::npos) << msgid;
    }
  }

  std::vector<std::string> ReportLines() {
    std::vector<std::string> lines;
    const std::string report = station_.ReadFile("VORTANE.OUT");
    for (std::size_t at = report.find("Filed by"); at != std::string::npos;
         at = report.find("Filed by", at + 1)) {
      lines.push_back(report.substr(at, report.find('\r', at) - at));
    }
    return lines;
  }

  WholeRun station_;
};

TEST_F(CaptureChangeTest, AMessageAddedAfterTheEndWasReadKeepsTheCaptureFile) {
  EXPECT_EQ(RunChangingAfterTheEnd([&] { Append(station_.PathOf("VORTANE.MSG"), kAdded); }), 1);
  const std::string shown = "Execution Error # 75  Path/File access error";
  EXPECT_EQ(station_.Screen().RowText(12).substr(11, shown.size()), shown);
  ExpectKeptForTheNextRun(kFirst + kSecond + kAdded,
                          {"Filed by Vortane .007 < QB1CCC,  From QB1CCC"});
  EXPECT_FALSE(station_.Exists("BBS/DATA/DATA.008"));
}

TEST_F(CaptureChangeTest, AnotherFileOfTheSameSizeUnderTheNameIsNotDeleted) {
  std::string other = kFirst + kSecond;
  other.replace(other.find("6002"), 4, "6003");
  other.replace(other.find("QB1BBB"), 6, "QB1CCC");
  other.replace(other.find("QB1BBB"), 6, "QB1CCC");
  const auto replace = [&] {
    station_.WriteFile("OTHER.MSG", other);
    std::rename(station_.PathOf("OTHER.MSG").c_str(), station_.PathOf("VORTANE.MSG").c_str());
  };
  EXPECT_EQ(RunChangingAfterTheEnd(replace), 1);
  ExpectKeptForTheNextRun(other, {"Filed by Vortane .007 < QB1AAA,  From QB1AAA",
                                  "Filed by Vortane .008 < QB1CCC,  From QB1CCC"});
}

// Bytes added while the run still reads are read and filed in the same run.
TEST_F(CaptureChangeTest, AMessageAddedBetweenTwoPassesIsFiledInTheSameRun) {
  // The first message's file is looked up after the first pass.
  ChangingHostFiles host(station_.Files(), "DATA.005", 1,
                         [&] { Append(station_.PathOf("VORTANE.MSG"), kAdded); });
  EXPECT_EQ(station_.Run(host), 0);
  EXPECT_FALSE(station_.Exists("VORTANE.MSG"));
  EXPECT_NE(station_.ReadFile("BBS/DATA/DATA.007").find("Msgid   : 6003_QB1BBS"),
            std::string::npos);
  EXPECT_FALSE(station_.Exists("ERROR.LOG"));
}

// Nothing after an end-of-file mark is read, however much follows it: such a
// file is the file read, and goes when it is filed.
TEST_F(CaptureChangeTest, ACaptureEndedByAMarkIsDeletedWhateverFollowsTheMark) {
  for (const std::size_t tail : {std::size_t{10}, std::size_t{200000}}) {
    SCOPED_TRACE(tail);
    station_.WriteFile("VORTANE.MSG", kFirst + '\x1a' + std::string(tail, 'x'));
    EXPECT_EQ(station_.Run(), 0);
    EXPECT_FALSE(station_.Exists("VORTANE.MSG"));
    EXPECT_FALSE(station_.Exists("ERROR.LOG"));
  }
}

}  // namespace
}  // namespace vortane::testing
