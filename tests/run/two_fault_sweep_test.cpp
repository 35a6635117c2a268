#include <gtest/gtest.h>

#include <string>

#include "support/sweep_oracle.h"
#include "support/two_fault_sweep.h"

namespace vortane::testing {
namespace {

// The wrapped station commits in four batches: the second batch's flush is
// the one that makes the first batch's renames durable, after which the
// journal may say that they are done.
constexpr SweepStartingPoint kTwoCommits = {SweepStart::kFresh, SweepVariant::kWrapped};
constexpr int kParts = 8;

TEST(TwoFaultSweepTest, TheFirstFaultsSpanTheFirstTwoCommits) {
  WholeRun station;
  const CleanSweepRun clean = RunCleanSweep(station, kTwoCommits.start, kTwoCommits.variant);
  ASSERT_EQ(clean.status, 0);
  const CommitCalls commits = FirstTwoCommits(clean);
  ASSERT_GT(commits.first, 0);
  ASSERT_LT(commits.first, commits.last);
  auto call = [&](long n) { return clean.calls[static_cast<std::size_t>(n - 1)]; };
  EXPECT_EQ(call(commits.first).kind, HostCall::kWrite);
  EXPECT_TRUE(IsJournal(call(commits.first).path));
  EXPECT_EQ(call(commits.last).kind, HostCall::kExchange);
  long journal_writes = 0;
  long flushes = 0;
  for (long n = commits.first; n <= commits.last; ++n) {
    journal_writes += call(n).kind == HostCall::kWrite && IsJournal(call(n).path) ? 1 : 0;
    flushes += call(n).kind == HostCall::kSyncFileSystem ? 1 : 0;
  }
  EXPECT_EQ(journal_writes, 2);
  EXPECT_EQ(flushes, 2);
}

// Two transient faults in the first two commits of a run, the second in
// what the first leaves to do (dropping the batch, cutting the journal
// back, putting back, logging, and the rest of the run), then a clean run:
// the faulted run does not end in success unless it filed everything; it
// leaves every file old or new; the clean run files each message exactly
// once and leaves the station as a clean run from the start leaves it.
class TwoFaultSweepTest : public ::testing::TestWithParam<int> {};

TEST_P(TwoFaultSweepTest, TwoTransientFaultsInACommitLoseNoMessage) {
  SweepSample sample = SampleFromEnvironment();
  sample.shard = GetParam();
  sample.shards = kParts;
  const PairSweepResult result = SweepFaultPairs(kTwoCommits, sample);
  RecordProperty("runs", static_cast<int>(result.runs));
  EXPECT_GT(result.runs, 0);
  EXPECT_TRUE(result.problems.empty()) << kTwoCommits.Name() << ": " << Summary(result);
}

std::string PartName(const ::testing::TestParamInfo<int>& part) {
  return "Part" + std::to_string(part.param + 1) + "Of" + std::to_string(kParts);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoFaultSweepTest, ::testing::Range(0, kParts), PartName);

}  // namespace
}  // namespace vortane::testing
