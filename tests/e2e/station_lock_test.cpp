#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMessagesPerCapture = 200;
constexpr int kRuns = 8;

// Messages whose Msgid names the capture and the place in it.
std::string Capture(const std::string& name) {
  std::string text;
  for (int i = 1; i <= kMessagesPerCapture; ++i) {
    const std::string id = name + "-" + std::to_string(i);
    text += "From    : QB1AAA QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n";
    text.append("Msgid   : ").append(id).append("\r\nSubject : Bulletin ").append(id);
    text.append("\r\nPath    : QB1BBS\r\nBody of ").append(id).append("\r\n");
  }
  return text;
}

// The text after `word` up to the end of its line, where it is first found.
std::string After(const std::string& text, const std::string& word) {
  const std::size_t at = text.find(word);
  if (at == std::string::npos) return "";
  return text.substr(at + word.size(), text.find('\r', at) - at - word.size());
}

class StationLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
    fs::remove(station_ + "/ZELTSALE.MSG");
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::FILE* out = std::fopen((station_ + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  std::string Read(const std::string& name) { return ReadWholeFile(station_ + "/" + name); }
  std::string Program() { return "'" + BinaryPath() + "'"; }

  // Starts the runs together, each pause_ms after the one before;
  // gives their exit statuses and outputs joined.
  struct Runs {
    std::string status_lines;
    std::string output;
  };
  Runs RunTogether(int pause_ms) {
    std::string script;
    for (int i = 0; i < kRuns; ++i) {
      const std::string run = root_ + "/run" + std::to_string(i);
      script += "(sleep " + std::to_string(i * pause_ms / 1000.0) + "; " + Program() +
                (i % 2 == 0 ? "" : " /DATA") + " >" + run + ".out 2>&1; echo $? >>" + root_ +
                "/statuses) & ";
    }
    Write("../runs.sh", script + "wait\n");
    RunCommandIn(station_, "sh ../runs.sh");
    Runs result{ReadWholeFile(root_ + "/statuses"), ""};
    for (int i = 0; i < kRuns; ++i) {
      result.output += ReadWholeFile(root_ + "/run" + std::to_string(i) + ".out");
    }
    fs::remove(root_ + "/statuses");
    return result;
  }

  // Takes the station's lock as another run would; gives its descriptor.
  int HoldStation() {
    const int descriptor = ::open(station_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(descriptor, LOCK_EX), 0);
    return descriptor;
  }
  // The status line as the screen holds it: cut at 79 columns, so a long
  // scratch path shows only its start.
  std::string Waiting() {
    return ("SRV>:Vortane V2.13F waiting for another run in " + station_).substr(0, 79) + "\n";
  }

  const ScratchDirectory scratch_{"vortane-lock"};
  const std::string root_ = scratch_.Directory();
  const std::string station_ = scratch_.PathOf("station");
};

TEST_F(StationLockTest, RunWaitsWhileAnotherHoldsTheStation) {
  Write("VORTANE.MSG", Capture("V"));
  const int held = HoldStation();
  // The waiting line is in the run's output while it waits, not only at its
  // end: a log shows why the run has not gone on.
  bool shown_while_waiting = false;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int tries = 0; tries < 250 && !shown_while_waiting; ++tries) {
      shown_while_waiting = ReadWholeFile(root_ + "/station.out").rfind(Waiting(), 0) == 0;
      if (!shown_while_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(held);
  });
  const auto started = std::chrono::steady_clock::now();
  const CommandResult result = RunCommandIn(station_, Program());
  const auto waited = std::chrono::steady_clock::now() - started;
  release.join();

  EXPECT_TRUE(shown_while_waiting);
  EXPECT_EQ(result.status, 0);
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_EQ(result.output.rfind(Waiting() + "SRV>:Vortane V2.13F processing files\n", 0), 0u)
      << result.output;
  EXPECT_TRUE(fs::exists(station_ + "/MSG/DATA/DATA.200"));
  EXPECT_FALSE(fs::exists(station_ + "/VORTANE.MSG"));
}

TEST_F(StationLockTest, RunGivesUpAfterAMinuteTouchingNothing) {
  if (!HaveCommand("faketime")) GTEST_SKIP() << "faketime is not installed";
  Write("VORTANE.MSG", Capture("V"));
  const int held = HoldStation();
  // The run's clock goes a hundred times as fast: its minute takes 0.6 s.
  const CommandResult result = RunCommandIn(station_, FakedClock("+0 x100") + Program());
  ::close(held);

  EXPECT_EQ(result.status, 75);
  EXPECT_EQ(result.output, Waiting() + "*** Vortane ERROR *** Another run is still busy in " +
                               station_ + " after 60 seconds, nothing done\n");
  EXPECT_EQ(Read("VORTANE.MSG"), Capture("V"));
  EXPECT_FALSE(fs::exists(station_ + "/LASTDATA"));
  EXPECT_FALSE(fs::exists(station_ + "/ERROR.LOG"));
  EXPECT_FALSE(fs::exists(station_ + "/MSG/DATA/DATA.001"));
}

// Two captures of one area (VORTANE.MSG and ZELTDATA.MSG share LASTDATA and
// the index files), filed by runs started at once or one after another.
TEST_F(StationLockTest, RunsStartedTogetherFileEveryMessageOnce) {
  for (const int pause_ms : {0, 10}) {
    SCOPED_TRACE(pause_ms);
    fs::remove_all(station_ + "/MSG/DATA");
    fs::create_directories(station_ + "/MSG/DATA");
    fs::remove(station_ + "/LASTDATA");
    Write("VORTANE.MSG", Capture("V"));
    Write("ZELTDATA.MSG", Capture("Z"));

    const Runs runs = RunTogether(pause_ms);

    std::string all_zero;
    for (int i = 0; i < kRuns; ++i) all_zero += "0\n";
    EXPECT_EQ(runs.status_lines, all_zero) << runs.output;
    EXPECT_EQ(Read("LASTDATA"), " " + std::to_string(2 * kMessagesPerCapture) + "\r\n");
    std::set<std::string> ids;
    std::string index;
    for (int hundred = 0; hundred <= 4; ++hundred) {
      index += Read("MSG/DATA/DATA" + std::to_string(hundred) + ".IDX");
    }
    for (int n = 1; n <= 2 * kMessagesPerCapture; ++n) {
      char extension[8];
      std::snprintf(extension, sizeof extension, ".%03d", n);
      const std::string id = After(Read(std::string("MSG/DATA/DATA") + extension), "Msgid   : ");
      EXPECT_TRUE(ids.insert(id).second) << id << " twice";
      // The message's one index line points at it, whole.
      const std::string line = std::string(extension) + " < QB1AAA,  Bulletin " + id + "\r\n";
      EXPECT_EQ(index.find(line), index.rfind(line)) << line;
      EXPECT_NE(index.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(ids.size(), 2u * kMessagesPerCapture);
    // No other line, torn or doubled.
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 2 * kMessagesPerCapture);
    EXPECT_FALSE(fs::exists(station_ + "/VORTANE.MSG"));
    EXPECT_FALSE(fs::exists(station_ + "/ZELTDATA.MSG"));
  }
}

}  // namespace
}  // namespace vortane::testing
