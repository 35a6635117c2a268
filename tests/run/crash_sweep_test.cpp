#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "support/sweep_station.h"

namespace vortane::testing {
namespace {

// Does the representative run in a child that is killed when host call n
// begins; false when the child got to its end alive. The child makes no
// test assertions and leaves by _exit, so nothing of the parent's test run
// is done twice.
bool KilledAtCall(WholeRun& station, long n) {
  const pid_t child = fork();
  if (child == 0) {
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles killing(host);
    killing.KillAtCall(n);
    station.Run(killing, kSweepCommand);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::set<std::string> HiddenFiles(const Snapshot& files) {
  std::set<std::string> hidden;
  for (const auto& [name, bytes] : files) {
    if (IsHiddenPath(name)) hidden.insert(name);
  }
  return hidden;
}

// The run killed at each of its host calls in turn, then run again: no file
// is left half written, each message is filed, indexed and reported exactly
// once, and the hidden files the killed run could not remove are never taken
// for files of the station. The run is killed as it starts on a fresh
// station and as it takes up what a failed run left.
TEST(CrashSweepTest, AKillAtAnyHostCallFilesEachMessageExactlyOnce) {
  std::vector<std::string> problems;
  for (const SweepStart start :
       {SweepStart::kFresh, SweepStart::kAfterFailedFiling, SweepStart::kAfterFailedReport}) {
    WholeRun clean_station;
    const CleanSweepRun clean = RunCleanSweep(clean_station, start);
    if (clean.status != 0) {
      problems.push_back(std::string(SweepStartName(start)) + ": clean run failed");
    }
    const long calls = static_cast<long>(clean.calls.size());
    for (long n = 1; n <= calls; ++n) {
      const std::string where = std::string(SweepStartName(start)) + ", call " + std::to_string(n);
      WholeRun station;
      PrepareSweepStart(station, start);
      std::vector<std::string> found;
      if (!KilledAtCall(station, n)) {
        problems.push_back(where + ": the run was not killed");
        continue;
      }
      const Snapshot after = TakeSnapshot(station);
      const bool deleted = n > clean.capture_deletion;
      found = FileProblems(clean.before, clean.after, after, deleted, true);
      if (deleted != (after.count(kSweepCapture) == 0)) {
        found.push_back(deleted ? "capture not deleted" : "capture gone");
      }
      if (after.at(kSweepErrorLog) != clean.before.at(kSweepErrorLog)) {
        found.push_back("ERROR.LOG changed");
      }

      UnflushedHostFiles host(station);
      const std::set<std::string> descriptors = OpenDescriptors();
      const int status = station.Run(host, kSweepCommand);
      const Snapshot next = TakeSnapshot(station);
      for (auto& problem : DescriptorsLeftOpen(descriptors)) found.push_back(problem);
      if (status != 0) found.push_back("next run exit " + std::to_string(status));
      for (const auto& problem : ExactlyOnceProblems(next)) found.push_back(problem);
      if (next.count(kSweepCapture) != 0) found.push_back("capture left by the next run");
      if (next.count(kSweepProgressRecord) != 0) found.push_back("progress record left");
      std::set<std::string> left_hidden = HiddenFiles(after);
      left_hidden.erase(kSweepProgressRecord);
      if (HiddenFiles(next) != left_hidden) found.push_back("hidden files differ");
      // Every message file is an old one or one filed from the capture file.
      for (const auto& [name, bytes] : next) {
        if (name.rfind("BBS/SALE/SALE.", 0) != 0 || name.size() != 17) continue;
        const auto old = clean.before.find(name);
        if (old != clean.before.end() && old->second == bytes) continue;
        bool from_capture = false;
        for (const auto& msgid : SweepMsgids()) {
          from_capture = from_capture || bytes.find("\r\n" + msgid + "\r\n") != std::string::npos;
        }
        if (!from_capture) found.push_back(name + " is no filed message");
      }
      for (const auto& problem : found) problems.push_back(where + ": " + problem);
    }
  }
  std::string summary = std::to_string(problems.size()) + " problems\n";
  for (std::size_t i = 0; i < problems.size() && i < 25; ++i) summary += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << summary;
}

}  // namespace
}  // namespace vortane::testing
