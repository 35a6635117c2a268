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
bool KilledAtCall(WholeRun& station, long n, bool halfway) {
  const pid_t child = fork();
  if (child == 0) {
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles killing(host);
    if (halfway) {
      killing.KillHalfwayThroughCall(n);
    } else {
      killing.KillAtCall(n);
    }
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

// What is wrong with the station after the run was killed at call n, and
// after the clean run that follows.
std::vector<std::string> KillProblems(const CleanSweepRun& clean, long n, WholeRun& station) {
  const Snapshot after = TakeSnapshot(station);
  const bool deleted = n > clean.capture_deletion;
  std::vector<std::string> found;
  // A kill can tear the one write of a long append; the note beside the
  // file then tells the next run to put it back.
  for (const auto& problem : FileProblems(clean.before, clean.after, after, deleted, true)) {
    const std::string file = problem.substr(0, problem.find(':'));
    const std::size_t slash = file.rfind('/') + 1;
    const std::string note = file.substr(0, slash) + ".vortane-append-" + file.substr(slash);
    if (after.count(note) == 0) found.push_back(problem);
  }
  if (deleted != (after.count(kSweepCapture) == 0)) {
    found.push_back(deleted ? "capture not deleted" : "capture gone");
  }
  if (!SameFileIn(after, clean.before, kSweepErrorLog)) found.push_back("ERROR.LOG changed");

  UnflushedHostFiles host(station);
  Snapshot next;
  for (auto& problem : NextRunProblems(station, host, clean.variant, next)) {
    found.push_back(problem);
  }
  // The next run clears what the killed one left, its progress record too.
  for (const auto& hidden : HiddenFiles(next)) found.push_back(hidden + " left by the next run");
  // Every appended file holds whole lines.
  for (const char* appended : {kSweepAppendedIndex, kSweepReport, kSweepErrorLog}) {
    const auto file = next.find(appended);
    if (file == next.end()) continue;
    const std::string& bytes = file->second;
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
      found.push_back(std::string(appended) + " ends in a torn line");
    }
    if (bytes.find(std::string(1, '\0')) != std::string::npos) {
      found.push_back(std::string(appended) + " holds NUL bytes");
    }
  }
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
  return found;
}

// The run killed at each of its host calls in turn (and halfway through
// each write), then run again: no file is left half written, each message
// is filed, indexed and reported exactly once, no appended file ends in a
// torn line, and the next run clears the hidden files the killed run could
// not remove. The run is killed as it starts on a fresh station (each sweep
// station) and as it takes up what a failed run left.
TEST(CrashSweepTest, AKillAtAnyHostCallFilesEachMessageExactlyOnce) {
  std::vector<std::string> problems;
  for (const SweepStartingPoint& point : kSweepStartingPoints) {
    const auto [start, variant] = point;
    const std::string sweep = point.Name();
    WholeRun clean_station;
    const CleanSweepRun clean = RunCleanSweep(clean_station, start, variant);
    if (clean.status != 0) problems.push_back(sweep + ": clean run failed");
    const long calls = static_cast<long>(clean.calls.size());
    for (const bool halfway : {false, true}) {
      for (long n = 1; n <= calls; ++n) {
        if (halfway && clean.calls[static_cast<std::size_t>(n - 1)].kind != HostCall::kWrite) {
          continue;
        }
        const std::string where =
            sweep + ", call " + std::to_string(n) + (halfway ? " halfway" : "") + ": ";
        WholeRun station;
        PrepareSweepStart(station, start, variant);
        if (!KilledAtCall(station, n, halfway)) {
          problems.push_back(where + "the run was not killed");
          continue;
        }
        for (const auto& problem : KillProblems(clean, n, station)) {
          problems.push_back(where + problem);
        }
      }
    }
  }
  std::string summary = std::to_string(problems.size()) + " problems\n";
  for (std::size_t i = 0; i < problems.size() && i < 25; ++i) summary += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << summary;
}

}  // namespace
}  // namespace vortane::testing
