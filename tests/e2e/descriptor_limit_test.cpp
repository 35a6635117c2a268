#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/scratch_directory.h"
#include "support/shell_command.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// Every file under the station, by its name there, with its bytes.
std::map<std::string, std::string> FilesOf(const std::string& station) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(station)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), station).string()] = ReadWholeFile(entry.path());
    }
  }
  return files;
}

// A run whose numbers wrap keeps the descriptors of the copies it writes,
// to write them again; allowed few descriptors, it keeps some or none and
// opens the rest by name, and files the station byte for byte as a run
// allowed many.
TEST(DescriptorLimitTest, AWrappingRunFilesTheSameWithFewDescriptors) {
  const std::string clock = FakedClock("1994-03-14 12:05:00");
  if (clock.empty()) GTEST_SKIP() << "faketime is not installed";
  const ScratchDirectory scratch{"vortane-limit"};
  std::vector<std::map<std::string, std::string>> filed;
  for (const char* limit : {"", "ulimit -n 16 && ", "ulimit -n 72 && "}) {
    SCOPED_TRACE(limit);
    const std::string station = scratch.PathOf("station" + std::to_string(filed.size()));
    ASSERT_EQ(std::system(("python3 " + Quoted(SourcePath() + "/bench/make_station.py") + " " +
                           Quoted(station) + " messages 1500")
                              .c_str()),
              0);
    const CommandResult result = RunCommandIn(
        station, clock + "sh -c " + Quoted(std::string(limit) + "exec " + Quoted(BinaryPath())));
    EXPECT_EQ(result.status, 0) << result.output;
    filed.push_back(FilesOf(station));
    EXPECT_EQ(filed.back().count("MSG/DATA/DATA.999"), 1u);
    std::string differing;
    for (const auto& [name, bytes] : filed.front()) {
      const auto found = filed.back().find(name);
      if (found == filed.back().end() || found->second != bytes) differing += name + " ";
    }
    EXPECT_EQ(differing, "");
    EXPECT_EQ(filed.back().size(), filed.front().size());
  }
}

}  // namespace
}  // namespace vortane::testing
