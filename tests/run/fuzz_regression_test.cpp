// Replays the fuzz seeds and every input a fuzz target once failed on
// through the fuzz harness, so that each stays checked without libFuzzer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace vortane::fuzzing {
namespace {

// The name picks the input folders and ends the test's name; the harness returns an empty string
// when an input passes.
struct Target {
  const char* name;
  std::string (*harness)(std::string_view);
};

const Target kTargets[] = {
    {"capture", FuzzCapture}, {"setup", FuzzSetup}, {"counter", FuzzCounter},
    {"index", FuzzIndex},     {"names", FuzzNames}, {"journal", FuzzJournal},
};

std::vector<std::filesystem::path> KeptInputs(const std::string& target) {
  std::vector<std::filesystem::path> inputs;
  for (const char* kind : {"seeds", "regressions"}) {
    const std::filesystem::path folder = std::filesystem::path(VORTANE_FUZZ_INPUTS) / kind / target;
    // With an error code, a folder that can't be opened gives an empty range instead of throwing,
    // so a target may lack regressions.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting keeps the replay order stable.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Binary mode keeps CR LF pairs as stored; a file that can't be opened reads as empty.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressionTest, KeptInputsHoldTheInvariants) {
  const auto inputs = KeptInputs(GetParam().name);
  // Without this check, a wrong folder would pass with nothing replayed.
  EXPECT_FALSE(inputs.empty()) << "no seeds for " << GetParam().name;
  for (const auto& input : inputs) {
    EXPECT_EQ(GetParam().harness(Contents(input)), "") << input;
  }
}

// Names must be unique and hold only letters, digits or underscores: "index" gives
// KeptInputsHoldTheInvariants/index.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, ::testing::ValuesIn(kTargets),
                         [](const auto& target) { return std::string(target.param.name); });

}  // namespace
}  // namespace vortane::fuzzing
