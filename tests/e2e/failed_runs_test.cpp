#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/capture_text.h"
#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

class FailedRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(SourcePath() + "/examples/demo-station", scratch_.PathOf("station"),
             fs::copy_options::recursive);
  }

  void Write(const std::string& name, const std::string& bytes) {
    scratch_.WriteFile("station/" + name, bytes);
  }
  std::string Read(const std::string& name) { return scratch_.ReadFile("station/" + name); }
  std::set<std::string> Names(const std::string& directory = "") {
    return scratch_.Names("station/" + directory);
  }
  CommandResult Vortane(const std::string& arguments, const std::string& tracer = "") {
    return RunCommandIn(scratch_.PathOf("station"), tracer + "'" + BinaryPath() + "' " + arguments,
                        ErrorOutput::kApart);
  }

  const ScratchDirectory scratch_{"vortane-failed"};
};

// The message directory is as long as a setup line lets it be: the message
// file's name is too long (64), and so is the log's line that names it (5).
// The log step fails too: the run ends with 1, ERROR.LOG stays as it was,
// its end-of-file mark included, standard error says what it could not
// take, and the station holds nothing but what a failed run leaves: its
// journal and the counter file.
TEST_F(FailedRunsTest, ALogStepThatFailsLeavesTheLogAsItWasAndNoOtherFile) {
  std::string directory;
  for (int part = 0; part < 16374; ++part) directory += "A\\";
  Write("HALDREN.CFG", "qb1bbs\r\nx\r\nx\r\nx\r\nx\r\n\r\nDATA " + directory + "\r\n500\r\n");
  Write("ERROR.LOG", "old entry\r\n\x1a");
  std::set<std::string> expected = Names();

  const CommandResult result = Vortane("");

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors.find("AddressSanitizer"), std::string::npos)
      << result.errors.substr(result.errors.find("AddressSanitizer"), 2000);
  EXPECT_NE(result.errors.find(
                "; ERROR.LOG could not be written: Execution error # 5  Illegal function call\n"),
            std::string::npos);
  EXPECT_EQ(Read("ERROR.LOG"), "old entry\r\n\x1a");
  expected.insert({".vortane-journal-VORTANE.MSG", "LASTDATA"});
  EXPECT_EQ(Names(), expected);
}

// The third flush of the file system (the second batch's) fails, and every
// cut fails: the journal may hold the batch whole, so the run leaves it and
// its copies to the next run, which files each of the 300 messages in one
// message file, with one index line and one report line.
TEST_F(FailedRunsTest, ABatchWhoseFlushAndCutsFailIsFiledByTheNextRun) {
  if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed";
  Write("ZELTSALE.MSG", NumberedItems(300));

  const CommandResult failed =
      Vortane("/SALE",
              "strace -f -qq -o /dev/null -E ASAN_OPTIONS=detect_leaks=0 "
              "-e inject=syncfs:error=EIO:when=3 -e inject=ftruncate:error=EIO ");
  ASSERT_EQ(failed.status, 1) << failed.errors;
  ASSERT_NE(Read("ERROR.LOG").find("Execution error # 57\r\n"), std::string::npos);
  const CommandResult next = Vortane("/SALE");

  EXPECT_EQ(next.status, 0) << next.errors;
  EXPECT_FALSE(Names().count("ZELTSALE.MSG"));
  std::map<std::string, int> files_of;  // by Msgid line
  std::string index;
  for (const std::string& name : Names("MSG/SALE")) {
    const std::string bytes = Read("MSG/SALE/" + name);
    if (name.size() == 8 && name.compare(0, 5, "SALE.") == 0) {
      const std::size_t msgid = bytes.find("Msgid   : ");
      ++files_of[bytes.substr(msgid, bytes.find('\r', msgid) - msgid)];
    } else {
      index += bytes;
    }
  }
  const std::string report = Read("ZELTSALE.OUT");
  for (int i = 1; i <= 300; ++i) {
    const std::string n = std::to_string(i);
    const std::string number = std::string(i < 10 ? "00" : i < 100 ? "0" : "") + n;
    const std::string line = "." + number + " < QB1A" + n + ",  Item " + n + "\r\n";
    EXPECT_EQ(files_of["Msgid   : " + n + "_QB1BBS"], 1) << n;
    EXPECT_EQ(index.find(line), index.rfind(line)) << n;
    EXPECT_NE(index.find(line), std::string::npos) << n;
    EXPECT_NE(report.find("Filed by Vortane " + line), std::string::npos) << n;
    EXPECT_EQ(report.find("Filed by Vortane " + line), report.rfind("Filed by Vortane " + line));
  }
  EXPECT_EQ(files_of.size(), 300u);
}

}  // namespace
}  // namespace vortane::testing
