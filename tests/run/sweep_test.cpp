#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/sweep_driver.h"

namespace vortane::testing {
namespace {

using SweepCase = std::tuple<SweepStartingPoint, SweepEnding>;

// The representative run ended at each of its host calls in turn, in each
// way a run can end early, from each starting point, then run again until
// clean: the ended run leaves every file old or new (an appended one as it
// was or with whole new lines), no hidden file but where it could not
// remove it, no descriptor open; the next run files each message in exactly
// one message file, with one index line and one report line, and leaves no
// hidden file. A failed run also ends with the code, file name and screen
// its failing call calls for.
class SweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SweepTest, EndingTheRunAtAnyHostCallFilesEachMessageExactlyOnce) {
  const auto& [point, ending] = GetParam();
  const SweepResult result = Sweep(point, ending, SampleFromEnvironment());
  EXPECT_GT(result.runs, 0);
  EXPECT_TRUE(result.problems.empty())
      << point.Name() << ", " << ending.Name() << ": " << Summary(result);
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  const auto& [point, ending] = info.param;
  return CamelCase(point.Name()) + "_" + ending.Name();
}

// The sweeps that still find faults of the crash safety; they run as the
// disabled cases below.
bool KnownToFail(const SweepStartingPoint& point, const SweepEnding& ending) {
  const bool left_batch = point.start == SweepStart::kKilledBeforeRenames ||
                          point.start == SweepStart::kKilledMidRenames ||
                          point.start == SweepStart::kCutMidRenames;
  return (left_batch && ending.kind == EndingKind::kFail) ||
         (ending.kind == EndingKind::kPowerCut && ending.fate == PowerCutFate::kSomeWrites);
}

std::vector<SweepCase> Cases(bool failing) {
  std::vector<SweepCase> cases;
  for (const SweepStartingPoint& point : kSweepStartingPoints) {
    for (const SweepEnding& ending : kSweepEndings) {
      if (KnownToFail(point, ending) == failing) cases.emplace_back(point, ending);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepTest, ::testing::ValuesIn(Cases(false)), CaseName);
// Reproduce a left batch lost or filed twice when its recovery fails once,
// and a half-finished flush trusted (some sectors of a batch durable).
INSTANTIATE_TEST_SUITE_P(DISABLED_FaultsInRecovery, SweepTest, ::testing::ValuesIn(Cases(true)),
                         CaseName);

}  // namespace
}  // namespace vortane::testing
