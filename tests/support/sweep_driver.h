#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/power_cut_host_files.h"
#include "support/sweep_starts.h"

namespace vortane::testing {

// How a swept run is ended at its call n: call n fails with an error; it
// and every call after it fail (the disk goes away); the run is killed as
// call n begins, or halfway through the write that is call n, or stopped by
// SIGTERM; or the power is cut as call n begins, in one of its fates.
enum class EndingKind { kFail, kFailFromThereOn, kKill, kKillHalfway, kTerminate, kPowerCut };

struct SweepEnding {
  EndingKind kind;
  int error = 0;
  PowerCutFate fate = PowerCutFate::kDropAll;
  // Letters and digits only, for the name of a test case.
  std::string Name() const;
};

inline constexpr SweepEnding kSweepEndings[] = {
    {EndingKind::kFail, ENOSPC},
    {EndingKind::kFail, EIO},
    {EndingKind::kFail, EACCES},
    {EndingKind::kFailFromThereOn, EIO},
    {EndingKind::kKill},
    {EndingKind::kKillHalfway},
    {EndingKind::kTerminate},
    {EndingKind::kPowerCut, 0, PowerCutFate::kDropAll},
    {EndingKind::kPowerCut, 0, PowerCutFate::kKeepRenames},
    {EndingKind::kPowerCut, 0, PowerCutFate::kKeepNames},
    {EndingKind::kPowerCut, 0, PowerCutFate::kSomeWrites},
};

// How much of a sweep runs: every call, or a fixed sample of them (every
// k-th and the first and last few) where every call would take long; and
// how many subsets of the writes each cut of the some-writes fate keeps.
// Everything when VORTANE_SWEEP_ALL is set (CI sets it).
struct SweepSample {
  bool every_call = true;
  int subsets = 2;
  // One part of the swept calls, so that a long sweep runs as several test
  // cases at once: the calls whose place among them is shard modulo shards.
  int shard = 0;
  int shards = 1;
};
SweepSample SampleFromEnvironment();
// Whether call n of a run of that many calls is swept: every call with
// every_call, else the first and last few and every third.
bool InSample(long n, long calls, const SweepSample& sample);

// A text in words as one name, each word capitalised: "fresh, standard"
// becomes "FreshStandard".
std::string CamelCase(const std::string& words);

// How a test names its sweep's parameters.
inline void PrintTo(const SweepStartingPoint& point, std::ostream* out) { *out << point.Name(); }
inline void PrintTo(const SweepEnding& ending, std::ostream* out) { *out << ending.Name(); }

// Each problem a sweep found, once, with the calls it was found at.
using ProblemCalls = std::map<std::string, std::vector<long>>;

struct SweepResult {
  ProblemCalls problems;
  long runs = 0;         // ended runs, each followed by a clean one
  long failed_runs = 0;  // of them, those with a problem
};

SweepResult Sweep(const SweepStartingPoint& point, const SweepEnding& ending,
                  const SweepSample& sample);

// Call numbers, ascending, as ranges: "12-15,40".
std::string CallRanges(const std::vector<long>& calls);

// The problems with their calls as ranges ("12-15,40"), and how many.
std::string Summary(const SweepResult& result);

}  // namespace vortane::testing
