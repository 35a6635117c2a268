#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/failing_capture_end.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

constexpr const char* kCommand = "/DATA";
constexpr const char* kCapture = "ZELTDATA.MSG";

std::string Offer(const std::string& sender) {
  return CaptureMessage(sender, "Offer of " + sender, {"body of " + sender});
}

void Append(const WholeRun& station, const std::string& bytes) {
  std::ofstream(station.PathOf(kCapture), std::ios::binary | std::ios::app) << bytes;
}

// The message files of the area that hold the message of this sender.
std::vector<std::string> FilesOf(const WholeRun& station, const std::string& sender) {
  std::vector<std::string> files;
  for (const std::string& name : station.Names("BBS/DATA")) {
    if (name.ends_with(".IDX")) continue;
    if (station.ReadFile("BBS/DATA/" + name).find("From    : " + sender + " ") !=
        std::string::npos) {
      files.push_back(name);
    }
  }
  return files;
}

// A collecting program that does not take the station's lock is still
// writing the last message's header lines when the run reads the capture:
// the run ends as when the data ends within them, keeps the capture and the
// number, and the run after the rest has come files the message whole.
TEST(UnfinishedCaptureTest, AMessageCutInItsHeaderLinesIsFiledOnceItIsWhole) {
  const std::string last = Offer("QB1ZZZ");
  const struct {
    const char* name;
    std::size_t written;  // of the last message
  } cuts[] = {
      {"its From line the last line", last.find("To ")},
      {"inside the To prefix", last.find("To ") + 5},
      {"a To line without its line end", last.find("\r\nDate")},
      {"inside the Subject line", last.find("Subject") + 14},
      {"inside the Path line", last.find("Path") + 4},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    WholeRun station;
    station.WriteFile(kCapture, Offer("QB1AAA") + last.substr(0, cut.written));

    EXPECT_EQ(station.Run(kCommand), 1);
    EXPECT_NE(station.ReadFile("ERROR.LOG")
                  .find("# 62\r\n03-14-1994    12:05:00\r\nInput past end of file\r\n"
                        "Last file opened LASTDATA\r\n"),
              std::string::npos);
    EXPECT_TRUE(station.Exists(kCapture));
    EXPECT_EQ(station.ReadFile("LASTDATA"), " 1\r\n");
    EXPECT_FALSE(station.Exists("ZELTDATA.REJ"));

    Append(station, last.substr(cut.written) + Offer("QB1BBB"));
    EXPECT_EQ(station.Run(kCommand), 0);
    EXPECT_FALSE(station.Exists(kCapture));
    EXPECT_FALSE(station.Exists("ZELTDATA.REJ"));
    EXPECT_EQ(FilesOf(station, "QB1AAA"), std::vector<std::string>{"DATA.001"});
    EXPECT_EQ(FilesOf(station, "QB1ZZZ"), std::vector<std::string>{"DATA.002"});
    EXPECT_EQ(FilesOf(station, "QB1BBB"), std::vector<std::string>{"DATA.003"});
    EXPECT_EQ(station.ReadFile("LASTDATA"), " 3\r\n");
  }
}

std::string Offers(int count) {
  std::string capture;
  for (int i = 0; i < count; ++i) capture += Offer("QB1A" + std::to_string(10 + i));
  return capture;
}

// A pass whose message file was not written because of a failure gives its
// number back: the counter file stays as the pass before left it, however
// often the run is retried, and the run after the fault has gone files that
// message under that number. A pass that found no To line before the failing
// one keeps its number.
TEST(UnfinishedCaptureTest, AFailedPassGivesItsNumberBack) {
  const struct {
    const char* name;
    std::string capture;
    bool reject_blocked;  // the reject file a directory, else the capture's end unreadable
    std::string counter;  // after the failed runs; "" for no counter file
    std::vector<std::string> files;  // of the senders QB1A10 on, after the next run
  } cases[] = {
      {"the capture's last read fails",
       Offers(10),
       false,
       " 9\r\n",
       {"DATA.001", "DATA.002", "DATA.003", "DATA.004", "DATA.005", "DATA.006", "DATA.007",
        "DATA.008", "DATA.009", "DATA.010"}},
      {"the pass cannot set its text aside", "stray text\r\n" + Offers(1), true, "", {"DATA.001"}},
      {"a pass without a To line before the failing one",
       CrLf({"From    : QB1BAD QB1BBS", "Subject : no To line"}) + Offers(1),
       false,
       " 1\r\n",
       {"DATA.002"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    WholeRun station;
    station.WriteFile(kCapture, each.capture);
    if (each.reject_blocked) station.MakeDirectory("ZELTDATA.REJ");
    FailingCaptureEnd failing(station.Files(), station.PathOf(kCapture));
    HostFiles& host = each.reject_blocked ? station.Files() : failing;
    for (int run = 0; run < 3; ++run) ASSERT_EQ(station.Run(host, kCommand), 1);
    EXPECT_TRUE(station.Exists(kCapture));
    if (each.counter.empty()) {
      EXPECT_FALSE(station.Exists("LASTDATA"));
    } else {
      EXPECT_EQ(station.ReadFile("LASTDATA"), each.counter);
    }

    if (each.reject_blocked) std::filesystem::remove(station.PathOf("ZELTDATA.REJ"));
    ASSERT_EQ(station.Run(kCommand), 0);
    std::vector<std::string> filed;
    for (std::size_t i = 0; i < each.files.size(); ++i) {
      for (const std::string& name : FilesOf(station, "QB1A" + std::to_string(10 + i))) {
        filed.push_back(name);
      }
    }
    EXPECT_EQ(filed, each.files);
  }
}

}  // namespace
}  // namespace vortane::testing
