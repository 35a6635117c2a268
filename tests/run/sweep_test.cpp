#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/sweep_driver.h"
#include "support/sweep_oracle.h"

namespace vortane::testing {
namespace {

// A starting point, an ending, and which part of the calls (of how many).
using SweepCase = std::tuple<SweepStartingPoint, SweepEnding, int, int>;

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
  const auto& [point, ending, shard, shards] = GetParam();
  SweepSample sample = SampleFromEnvironment();
  sample.shard = shard;
  sample.shards = shards;
  const SweepResult result = Sweep(point, ending, sample);
  RecordProperty("runs", static_cast<int>(result.runs));
  EXPECT_GT(result.runs, 0);
  EXPECT_TRUE(result.problems.empty())
      << point.Name() << ", " << ending.Name() << ": " << Summary(result);
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  const auto& [point, ending, shard, shards] = info.param;
  const std::string part =
      shards == 1 ? "" : "_Part" + std::to_string(shard + 1) + "Of" + std::to_string(shards);
  return CamelCase(point.Name()) + "_" + ending.Name() + part;
}

// The power cuts take longest, the one that keeps some writes several times
// a call: their calls are split over parts that run at once.
int PartsOf(const SweepEnding& ending) {
  if (ending.kind != EndingKind::kPowerCut) return 1;
  return ending.fate == PowerCutFate::kSomeWrites ? 8 : 2;
}

std::vector<SweepCase> Cases() {
  std::vector<SweepCase> cases;
  for (const SweepStartingPoint& point : kSweepStartingPoints) {
    for (const SweepEnding& ending : kSweepEndings) {
      for (int shard = 0; shard < PartsOf(ending); ++shard) {
        cases.emplace_back(point, ending, shard, PartsOf(ending));
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace vortane::testing
