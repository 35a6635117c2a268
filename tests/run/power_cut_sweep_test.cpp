#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/power_cut_host_files.h"
#include "support/sweep_station.h"

namespace vortane::testing {
namespace {

// Does the representative run in a child whose power is cut when host call n
// begins; false when the run got to its end first.
bool CutAtCall(WholeRun& station, long n, PowerCutFate fate) {
  return KilledInChild([&] {
    UnflushedHostFiles host(station);
    PowerCutHostFiles cutting(host, station.Directory());
    cutting.CutAtCall(n, fate);
    station.Run(cutting, kSweepCommand);
  });
}

// The number of the first flush after the capture file's deletion, which
// makes the deletion durable; 0 when there is none.
long CaptureDeletionFlush(const CleanSweepRun& clean) {
  for (long n = clean.capture_deletion + 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    const RecordedCall& call = clean.calls[static_cast<std::size_t>(n - 1)];
    if (call.kind == HostCall::kSyncFileSystem ||
        (call.kind == HostCall::kFsync && call.path == clean.directory)) {
      return n;
    }
  }
  return 0;
}

// What is wrong with the station after the power was cut at call n (or the
// run got to its end first), and after the clean run that follows.
std::vector<std::string> CutProblems(const CleanSweepRun& clean, long n, PowerCutFate fate,
                                     bool cut, WholeRun& station) {
  const Snapshot after = TakeSnapshot(station);
  const long flush = CaptureDeletionFlush(clean);
  // Kept names keep the deletion as soon as it is made.
  const bool deleted = !cut || (fate == PowerCutFate::kKeepNames ? n > clean.capture_deletion
                                                                 : flush != 0 && n > flush);
  std::vector<std::string> found = FileProblems(clean.before, clean.after, after, deleted, true);
  if (deleted && after.count(kSweepCapture) != 0) found.push_back("capture not deleted");
  if (!SameFileIn(after, clean.before, kSweepErrorLog)) found.push_back("ERROR.LOG changed");

  // The next run clears what the interrupted one left, its progress record too.
  for (auto& problem : RecoveryProblems(station, clean)) found.push_back(problem);
  return found;
}

// Each problem once with the calls it was found at, as ranges.
using ProblemCalls = std::map<std::string, std::vector<long>>;

std::string CallRanges(const std::vector<long>& calls) {
  std::string text;
  for (std::size_t i = 0; i < calls.size();) {
    std::size_t last = i;
    while (last + 1 < calls.size() && calls[last + 1] == calls[last] + 1) ++last;
    text += (text.empty() ? "" : ",") + std::to_string(calls[i]) +
            (last == i ? "" : "-" + std::to_string(calls[last]));
    i = last + 1;
  }
  return text;
}

// The power cut at each host call of the run in turn, in each fate, then a
// clean run: every file is old or new, the capture file stays until its
// deletion is durable, and the next run files each message exactly once and
// leaves no hidden file. The run is cut as it starts on a fresh station
// (each sweep station) and as it takes up what a failed run left.
TEST(PowerCutSweepTest, APowerCutAtAnyHostCallLeavesOldOrNewFilesAndLosesNoMessage) {
  std::map<std::string, ProblemCalls> problems;  // by starting point and fate
  std::map<PowerCutFate, std::size_t> counts;
  for (const PowerCutFate fate : kPowerCutFates) counts[fate] = 0;
  std::size_t total = 0;
  for (const SweepStartingPoint& point : kSweepStartingPoints) {
    const auto [start, variant] = point;
    WholeRun clean_station;
    const CleanSweepRun clean = RunCleanSweep(clean_station, start, variant);
    if (clean.status != 0) {
      problems[point.Name()]["clean run failed"].push_back(0);
      ++total;
    }
    for (const PowerCutFate fate : kPowerCutFates) {
      if (fate == PowerCutFate::kSomeWrites) continue;
      ProblemCalls& found = problems[point.Name() + ", " + NameOf(fate)];
      for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
        WholeRun station;
        PrepareSweepStart(station, start, variant);
        const bool cut = CutAtCall(station, n, fate);
        for (const auto& problem : CutProblems(clean, n, fate, cut, station)) {
          found[problem].push_back(n);
          ++counts[fate];
          ++total;
        }
      }
    }
  }
  std::string summary;
  for (const auto& [fate, count] : counts) {
    summary += std::string(NameOf(fate)) + ": " + std::to_string(count) + " problems\n";
  }
  for (const auto& [sweep, found] : problems) {
    for (const auto& [problem, calls] : found) {
      summary += sweep + ": " + problem + " at calls " + CallRanges(calls) + "\n";
    }
  }
  EXPECT_EQ(total, 0u) << summary;
}

}  // namespace
}  // namespace vortane::testing
