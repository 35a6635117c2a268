#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/sweep_checks.h"
#include "support/sweep_oracle.h"
#include "support/sweep_starts.h"

namespace vortane::testing {
namespace {

// The flushes of a clean run that put a batch's copies and journal lines on
// stable storage: the last flush before each batch's renames.
std::vector<long> BatchFlushes(const CleanSweepRun& clean) {
  std::vector<long> flushes;
  long flush = 0;
  for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    const HostCall kind = clean.calls[static_cast<std::size_t>(n - 1)].kind;
    if (kind == HostCall::kSyncFileSystem) flush = n;
    const bool renames = kind == HostCall::kRename || kind == HostCall::kExchange;
    if (renames && flush != 0 && (flushes.empty() || flushes.back() != flush)) {
      flushes.push_back(flush);
    }
  }
  return flushes;
}

void Add(std::vector<std::string>& to, const std::vector<std::string>& problems) {
  to.insert(to.end(), problems.begin(), problems.end());
}

// A batch's flush fails, so its journal lines are of unknown state, and
// cutting them back fails too, so the journal may hold them as a whole
// batch. The run then writes nothing more to the journal (above all no line
// that says the batches before are done, which would cover this one too) and
// leaves the batch with its copies to the next run, which files every
// message exactly once: for each batch of the wrapped run after its first.
TEST(BrokenJournalTest, ABatchWhoseFlushAndCutBackFailIsLeftToTheNextRun) {
  WholeRun clean_station;
  const CleanSweepRun clean =
      RunCleanSweep(clean_station, SweepStart::kFresh, SweepVariant::kWrapped);
  ASSERT_EQ(clean.status, 0);
  const SweepOracle oracle(clean);
  const std::vector<long> flushes = BatchFlushes(clean);
  ASSERT_EQ(flushes.size(), 4u);
  for (std::size_t batch = 1; batch < flushes.size(); ++batch) {
    const long n = flushes[batch];
    SCOPED_TRACE("the flush of batch " + std::to_string(batch + 1) + ", " +
                 oracle.Describe(n, EIO));
    WholeRun station;
    PrepareSweepStation(station, SweepVariant::kWrapped);
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles faults(host);
    faults.FailCall(n, EIO);
    faults.FailEveryOn(HostCall::kTruncate, kSweepJournal, EIO);
    const int status = station.Run(faults, kSweepCommand);
    const Snapshot after = TakeSnapshot(station);

    std::vector<std::string> found =
        EndProblems(oracle, n, EIO, status, station, clean.before, after, clean.after);
    Add(found, FileProblems(clean.before, clean.after, after, false, true, clean.variant));
    Snapshot next;
    Add(found, NextRunProblems(station, host, clean.variant, next));
    Add(found, LeftoverProblems(clean.before, next, clean.variant));
    std::string text;
    for (const std::string& problem : found) text += problem + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " problems\n" << text;
  }
}

}  // namespace
}  // namespace vortane::testing
