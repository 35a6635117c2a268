#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 400;
constexpr int kCopies = 6;

// Messages whose Msgid tells them apart.
std::string Capture() {
  std::string text;
  for (int i = 1; i <= kMessages; ++i) {
    const std::string id = std::to_string(i) + "_QB1BBS";
    text += "From    : QB1AAA QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n";
    text += "Msgid   : " + id + "\r\nSubject : Bulletin " + id + "\r\nPath    : QB1BBS\r\n";
    text += "Body of " + id + "\r\n";
  }
  return text;
}

// How often each Msgid was filed into the area's message files.
std::map<std::string, int> FiledMsgids(const std::string& station) {
  std::map<std::string, int> filed;
  for (const auto& entry : fs::directory_iterator(station + "/MSG/DATA")) {
    if (entry.path().filename().string().rfind("DATA.", 0) != 0) continue;
    const std::string text = ReadWholeFile(entry.path());
    const std::size_t at = text.find("Msgid   : ");
    if (at == std::string::npos) continue;
    ++filed[text.substr(at + 10, text.find('\r', at) - at - 10)];
  }
  return filed;
}

// Copies of a station taken with the manual's command while a run files
// there: each copy is the station before the run or after it, and a run in
// the restored copy files every message exactly once.
TEST(BackupTest, ACopyUnderTheStationsLockFilesEveryMessageOnceWhenRestored) {
  const ScratchDirectory scratch("vortane-backup");
  const std::string station = scratch.PathOf("bbs");
  fs::copy(SourcePath() + "/examples/demo-station", station, fs::copy_options::recursive);
  fs::remove(station + "/ZELTSALE.MSG");
  std::ofstream(station + "/VORTANE.MSG", std::ios::binary) << Capture();

  // The manual's two commands in turn, spread over the run's first
  // milliseconds: a tar archive, or a copy with cp -a.
  const auto copy_of = [&](int copy) { return scratch.PathOf("copy" + std::to_string(copy)); };
  std::string script = Quoted(BinaryPath()) + " >/dev/null & ";
  for (int copy = 0; copy < kCopies; ++copy) {
    const std::string command =
        copy % 2 == 0 ? "tar -C " + Quoted(station) + " -cf " + Quoted(copy_of(copy)) + " ."
                      : "cp -a " + Quoted(station) + " " + Quoted(copy_of(copy));
    script += "(sleep " + std::to_string(copy * 0.004) + "; flock " + Quoted(station) + " " +
              command + ") & ";
  }
  const CommandResult together = RunCommandIn(station, script + "wait");
  ASSERT_EQ(together.status, 0) << together.output;

  std::map<std::string, int> once;
  for (int i = 1; i <= kMessages; ++i) once[std::to_string(i) + "_QB1BBS"] = 1;
  EXPECT_EQ(FiledMsgids(station), once);
  for (int copy = 0; copy < kCopies; ++copy) {
    SCOPED_TRACE("copy " + std::to_string(copy));
    const std::string restored = scratch.PathOf("restored" + std::to_string(copy));
    fs::create_directory(restored);
    const std::string restore = copy % 2 == 0 ? "tar -xpf " + Quoted(copy_of(copy))
                                              : "cp -a " + Quoted(copy_of(copy) + "/.") + " .";
    const CommandResult run = RunCommandIn(restored, restore + " && " + Quoted(BinaryPath()));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FiledMsgids(restored), once);
  }
}

}  // namespace
}  // namespace vortane::testing
