#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 900;  // below the limit of 999: no number is given twice

// Starts the program in the station with the report option; its output goes
// nowhere.
pid_t StartRun(const std::string& station) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(station.c_str()) == 0) {
      const std::string binary = BinaryPath();
      execl(binary.c_str(), "vortane", "/DATA", "/O", "X", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  return child;
}

std::map<std::string, int> Count(const std::string& text, const std::string& start,
                                 const std::string& end) {
  std::map<std::string, int> counts;
  for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    ++counts[text.substr(from, text.find(end, from) - from)];
  }
  return counts;
}

// The built program killed at random moments of its runs over a large capture
// file, by SIGKILL and by the signals of a stop (which may clean up but must
// keep what the next run needs), then run to its end: each message is filed
// in one message file, with one index line and one report line.
TEST(KilledRunsTest, RunsKilledAtRandomMomentsFileEachMessageExactlyOnce) {
  const ScratchDirectory scratch("vortane-killed");
  const std::string station = scratch.PathOf("station");
  fs::create_directories(station + "/MSG/DATA");
  std::ofstream(station + "/HALDREN.CFG", std::ios::binary)
      << "QB1BBS\r\nx\r\nx\r\nx\r\nx\r\nDATA MSG\\DATA\\\r\n1000\r\n";
  {
    std::ofstream capture(station + "/ZELTDATA.MSG", std::ios::binary);
    for (int n = 1; n <= kMessages; ++n) {
      capture << "From    : QB" << n << "AB QB1BBS\r\nTo      : ALL\r\n"
              << "Date    : 14 Mar 94 12:05\r\nMsgid   : " << n << "_QB1BBS\r\n"
              << "Subject : Bulletin " << n << "\r\nPath    : QB1BBS\r\n";
      for (int line = 0; line < 200; ++line) capture << "Line " << line << " of the bulletin\r\n";
    }
  }

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // A whole run takes some 100 ms or more: most kills come before its end.
  std::uniform_int_distribution<int> delay_ms(1, 60);
  const int signals[] = {SIGKILL, SIGTERM, SIGKILL, SIGINT, SIGKILL, SIGHUP};
  int kills = 0;
  for (int attempt = 0; attempt < 12 && fs::exists(station + "/ZELTDATA.MSG"); ++attempt) {
    const pid_t child = StartRun(station);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    kill(child, signals[attempt % 6]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++kills;
  }
  int status = 0;
  const pid_t last = StartRun(station);
  ASSERT_EQ(waitpid(last, &status, 0), last);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(kills, 0);

  EXPECT_FALSE(fs::exists(station + "/ZELTDATA.MSG"));
  EXPECT_FALSE(fs::exists(station + "/.vortane-journal-ZELTDATA.MSG"));
  std::string messages;
  std::string index;
  for (const auto& entry : fs::directory_iterator(station + "/MSG/DATA")) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 8 && name.rfind("DATA.", 0) == 0) messages += ReadWholeFile(entry.path());
    if (name.size() == 9 && name.substr(5) == ".IDX") index += "\r\n" + ReadWholeFile(entry.path());
  }
  const auto msgids = Count(messages, "\r\nMsgid   : ", "\r\n");
  const auto index_lines = Count(index, "\r\n.", "\r\n");
  const auto report_lines = Count(ReadWholeFile(station + "/ZELTDATA.OUT"), "Filed by", "\r\n");
  EXPECT_EQ(msgids.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(index_lines.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(report_lines.size(), static_cast<std::size_t>(kMessages));
  for (const auto* counts : {&msgids, &index_lines, &report_lines}) {
    for (const auto& [line, count] : *counts) EXPECT_EQ(count, 1) << line;
  }
}

}  // namespace
}  // namespace vortane::testing
