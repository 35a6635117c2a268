#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/shell_command.h"
#include "support/shifted_device_host_files.h"
#include "support/sweep_checks.h"
#include "support/sweep_driver.h"
#include "support/sweep_starts.h"

namespace vortane::testing {
namespace {

// The problems, each led by the call the run was killed at.
std::string Listed(const std::vector<std::string>& problems) {
  std::set<std::string> calls;
  for (const auto& problem : problems) calls.insert(problem.substr(0, problem.find(':')));
  std::string text = std::to_string(problems.size()) + " problems at " +
                     std::to_string(calls.size()) + " kill points\n";
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) text += problems[i] + "\n";
  return text;
}

// The representative run killed at each of its host calls, in a station
// that then stands on another device number or is copied to another path.
class MovedStationTest : public ::testing::Test {
 protected:
  // Kills the run at call n of a host whose device numbers are shifted.
  bool KillAtCall(long n, std::uint64_t shift) {
    swept_.Restore();
    return KilledInChild([&] {
      UnflushedHostFiles host(swept_.Station());
      ShiftedDeviceHostFiles shifted(host, shift);
      FaultInjectingHostFiles killing(shifted);
      killing.KillAtCall(n);
      swept_.Station().Run(killing, kSweepCommand);
    });
  }

  long Calls() const { return static_cast<long>(swept_.Clean().calls.size()); }

  SweepStation swept_{{SweepStart::kFresh, SweepVariant::kStandard}};
};

// A changed device number is not another capture: the run after the killed
// one files only what that one had not filed.
// Reproduces a capture taken for another when its device number changed.
TEST_F(MovedStationTest, ARunOnAnotherDeviceNumberFilesEachMessageExactlyOnce) {
  std::vector<std::string> problems;
  const SweepSample sample = SampleFromEnvironment();
  for (long n = 1; n <= Calls(); ++n) {
    if (!InSample(n, Calls(), sample)) continue;
    if (!KillAtCall(n, 0)) continue;
    WholeRun& station = swept_.Station();
    UnflushedHostFiles host(station);
    ShiftedDeviceHostFiles shifted(host, 1000);
    Snapshot next;
    for (const auto& problem : NextRunProblems(station, shifted, SweepVariant::kStandard, next)) {
      problems.push_back("call " + std::to_string(n) + ": " + problem);
    }
    for (const auto& problem : LeftoverProblems(swept_.Clean().before, next)) {
      problems.push_back("call " + std::to_string(n) + ": " + problem);
    }
  }
  EXPECT_TRUE(problems.empty()) << Listed(problems);
}

// A killed run's station copied as cp -a copies it, and run in the copy:
// the copy files each message exactly once, and the original is untouched.
// Reproduces the hidden files of the original put in place from the copy.
TEST_F(MovedStationTest, ACopiedStationFilesExactlyOnceAndLeavesTheOriginalAlone) {
  std::vector<std::string> problems;
  const SweepSample sample = SampleFromEnvironment();
  for (long n = 1; n <= Calls(); ++n) {
    if (!InSample(n, Calls(), sample)) continue;
    if (!KillAtCall(n, 0)) continue;
    const Snapshot original = TakeSnapshot(swept_.Station());
    WholeRun copy;
    std::filesystem::remove_all(copy.Directory());
    const std::string command =
        "cp -a " + Quoted(swept_.Station().Directory()) + " " + Quoted(copy.Directory());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    UnflushedHostFiles host(copy);
    Snapshot next;
    std::vector<std::string> found = NextRunProblems(copy, host, SweepVariant::kStandard, next);
    for (auto& problem : LeftoverProblems(swept_.Clean().before, next)) found.push_back(problem);
    if (TakeSnapshot(swept_.Station()) != original) found.push_back("the original changed");
    for (const auto& problem : found) {
      problems.push_back("call " + std::to_string(n) + ": " + problem);
    }
  }
  EXPECT_TRUE(problems.empty()) << Listed(problems);
}

}  // namespace
}  // namespace vortane::testing
