#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/sweep_station.h"

namespace vortane::testing {
namespace {

// Does the representative run in a child that is killed when host call n
// begins; false when the child got to its end alive.
// How the run is ended at a call: killed as it begins, killed halfway
// through a write, or stopped by SIGTERM, which removes the hidden files
// the run still holds.
enum class Ending { kKill, kKillHalfway, kTerminate };

bool KilledAtCall(WholeRun& station, long n, Ending ending) {
  const int signal_number = ending == Ending::kTerminate ? SIGTERM : SIGKILL;
  return KilledInChild(
      [&] {
        UnflushedHostFiles host(station);
        FaultInjectingHostFiles killing(host);
        if (ending == Ending::kKillHalfway) {
          killing.KillHalfwayThroughCall(n);
        } else {
          killing.KillAtCall(n, signal_number);
        }
        station.Run(killing, kSweepCommand);
      },
      signal_number);
}

// What is wrong with the station after the run was killed at call n, and
// after the clean run that follows.
std::vector<std::string> KillProblems(const CleanSweepRun& clean, long n, WholeRun& station) {
  const Snapshot after = TakeSnapshot(station);
  const bool deleted = n > clean.capture_deletion;
  std::vector<std::string> found;
  // A kill can tear the one write of a long append in place (the report, or
  // ERROR.LOG); the journal then tells the next run to put it back.
  for (const auto& problem : FileProblems(clean.before, clean.after, after, deleted, true)) {
    const std::string file = problem.substr(0, problem.find(':'));
    const bool in_place = file == kSweepErrorLog || file == kSweepReport;
    if (!in_place || after.count(kSweepProgressRecord) == 0) found.push_back(problem);
  }
  if (deleted != (after.count(kSweepCapture) == 0)) {
    found.push_back(deleted ? "capture not deleted" : "capture gone");
  }
  if (!SameFileIn(after, clean.before, kSweepErrorLog)) found.push_back("ERROR.LOG changed");

  // The next run clears what the interrupted one left, its progress record too.
  for (auto& problem : RecoveryProblems(station, clean)) found.push_back(problem);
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
    for (const Ending ending : {Ending::kKill, Ending::kKillHalfway, Ending::kTerminate}) {
      const bool halfway = ending == Ending::kKillHalfway;
      for (long n = 1; n <= calls; ++n) {
        if (halfway && clean.calls[static_cast<std::size_t>(n - 1)].kind != HostCall::kWrite) {
          continue;
        }
        const std::string where = sweep + ", call " + std::to_string(n) +
                                  (halfway                        ? " halfway"
                                   : ending == Ending::kTerminate ? " SIGTERM"
                                                                  : "") +
                                  ": ";
        WholeRun station;
        PrepareSweepStart(station, start, variant);
        if (!KilledAtCall(station, n, ending)) {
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
