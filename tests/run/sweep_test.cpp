#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/sweep_driver.h"
#include "support/sweep_oracle.h"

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
  RecordProperty("runs", static_cast<int>(result.runs));
  EXPECT_GT(result.runs, 0);
  EXPECT_TRUE(result.problems.empty())
      << point.Name() << ", " << ending.Name() << ": " << Summary(result);
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  const auto& [point, ending] = info.param;
  return CamelCase(point.Name()) + "_" + ending.Name();
}

std::vector<SweepCase> Cases() {
  std::vector<SweepCase> cases;
  for (const SweepStartingPoint& point : kSweepStartingPoints) {
    for (const SweepEnding& ending : kSweepEndings) cases.emplace_back(point, ending);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace vortane::testing
