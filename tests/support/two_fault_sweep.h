#pragma once

#include <cerrno>
#include <compare>
#include <map>
#include <string>
#include <vector>

#include "support/sweep_driver.h"

namespace vortane::testing {

// Two transient faults in one run: call first fails with EIO, the later call
// second with second_error, and every other call succeeds. The second is
// numbered in the run as the first fault leaves it.
struct FaultPair {
  long first = 0;
  long second = 0;
  int second_error = EIO;
  auto operator<=>(const FaultPair&) const = default;
};

// The calls of the first two commits of a clean run: from the journal write
// of the first batch's lines to the last rename of the second batch, whose
// flush is the one that makes the first batch's renames durable. Zeros when
// the run commits fewer than two batches.
struct CommitCalls {
  long first = 0;
  long last = 0;
};
CommitCalls FirstTwoCommits(const CleanSweepRun& clean);

// Each problem a sweep of pairs found, with the pairs it was found at, and
// the calls of the first of them in words.
struct PairSweepResult {
  std::map<std::string, std::vector<FaultPair>> problems;
  std::map<std::string, std::string> first_pair;
  long runs = 0;         // faulted runs, each followed by a clean one
  long failed_runs = 0;  // of them, those with a problem
};

// From the starting point, every pair whose first fault lies in the first
// two commits and whose second follows it to the end of the run (its
// clean-up and error path included), with either second error; or, unless
// sample.every_call, a fixed sample of them: the few calls right after the
// first fault and every k-th after that, one second error each. Only the
// pairs of the sample's shard.
PairSweepResult SweepFaultPairs(const SweepStartingPoint& point, const SweepSample& sample);

// The problems with their pairs ("153+154,156 EIO"), and how many.
std::string Summary(const PairSweepResult& result);

}  // namespace vortane::testing
