/*
 * Checks the order in which a run makes its files durable, with tools/check_durable_order.py as
 * the judge. A table of short traces first shows that the script itself tells a good order from a
 * bad one. The fixture then lets the script run the built program in a copied or generated station
 * and judges that run by its exit status. Both parts start their commands in a scratch directory,
 * so the trace and the fixture's station can be named relative to it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/e2e.h"
#include "support/scratch_directory.h"
#include "support/shell_command.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// Exit status of the checker that means no verdict, since the run could not be traced here:
// ExpectOrderedRun then skips instead of failing.
constexpr int kCannotTrace = 77;

std::string Checker() { return Quoted(SourcePath() + "/tools/check_durable_order.py"); }

// Every "@" in the text stands for the station directory.
std::string WithStation(const std::string& text, const std::string& station) {
  // The full path of the station is known only at run time, so the table cannot hold it: for a
  // station at /tmp/s, "3<@/.t>" becomes "3</tmp/s/.t>".
  std::string result;
  for (const char c : text) result += c == '@' ? station : std::string(1, c);
  return result;
}

struct TraceCase {
  const char* name;
  const char* trace;
  int status;
  const char* says;
};

// The order check itself, on small traces in the form strace writes them.
TEST(DurableOrderCheckTest, FindsEachBrokenRuleInATrace) {
  const TraceCase cases[] = {
      {"flushed, renamed, then all flushed",
       "1 openat(AT_FDCWD<@>, \"@/.t\", O_WRONLY|O_CREAT|O_EXCL, 0666) = 3<@/.t>\n"
       "1 write(3<@/.t>, \"x\"..., 40) = 40\n"
       "1 fsync(3<@/.t>) = 0\n"
       "1 rename(\"@/.t\", \"@/LASTDATA\") = 0\n"
       "1 syncfs(4<@>) = 0\n"
       "1 unlink(\"@/VORTANE.MSG\") = 0\n",
       0, "both rules hold"},
      {"renamed unflushed",
       "1 write(3<@/.t>, \"x\", 1) = 1\n"
       "1 rename(\"@/.t\", \"@/LASTDATA\") = 0\n"
       "1 syncfs(4<@>) = 0\n"
       "1 unlink(\"@/VORTANE.MSG\") = 0\n",
       1, "rule 1"},
      {"written again after its flush",
       "1 write(3<@/.t>, \"x\", 1) = 1\n"
       "1 fdatasync(3<@/.t>) = 0\n"
       "1 ftruncate(3<@/.t>, 0) = 0\n"
       "1 rename(\"@/.t\", \"@/LASTDATA\") = 0\n",
       1, "line 3: 1 ftruncate"},
      {"renamed relative to a directory descriptor, a call interrupted",
       "1 write(6<@/MSG/DATA/.t>, \"x\", 1 <unfinished ...>\n"
       "2 write(1</dev/pts/0>, \"y\", 1) = 1\n"
       "1 <... write resumed>) = 1\n"
       "1 renameat2(5<@/MSG/DATA>, \".t\", 5<@/MSG/DATA>, \"DATA.001\", 0) = 0\n",
       1, "rule 1"},
      {"a directory flush makes a rename durable, a failed call counts for nothing",
       "1 write(3<@/.t>, \"x\", 1) = 1\n"
       "1 fsync(3<@/.t>) = 0\n"
       "1 renameat(AT_FDCWD<@>, \".t\", AT_FDCWD<@>, \"LASTDATA\") = 0\n"
       "1 fsync(4<@>) = 0\n"
       "1 write(3<@/LASTDATA>, \"x\", 1) = -1 ENOSPC (No space left on device)\n"
       "1 unlinkat(AT_FDCWD<@>, \"VORTANE.MSG\", 0) = 0\n",
       0, "both rules hold"},
      {"the capture deleted before the last rename is durable",
       "1 write(3<@/.t>, \"x\", 1) = 1\n"
       "1 syncfs(3<@/.t>) = 0\n"
       "1 rename(\"@/.t\", \"@/LASTDATA\") = 0\n"
       "1 unlink(\"@/VORTANE.MSG\") = 0\n",
       1, "before a rename was flushed"},
      {"the capture deleted after a cut that was not flushed",
       "1 syncfs(3<@>) = 0\n"
       "1 openat(AT_FDCWD<@>, \"MSG/DATA/DATA0.IDX\", O_WRONLY|O_TRUNC) = 3<@/MSG/DATA/DATA0.IDX>\n"
       "1 unlink(\"@/VORTANE.MSG\") = 0\n",
       1, "before a write was flushed"},
      {"the capture file kept",
       "1 write(3<@/.t>, \"x\", 1) = 1\n"
       "1 fsync(3<@/.t>) = 0\n",
       1, "was not deleted"},
  };
  const ScratchDirectory scratch("vortane-order-check");
  const std::string station = scratch.PathOf("station");
  fs::create_directories(station + "/MSG/DATA");
  for (const TraceCase& each : cases) {
    SCOPED_TRACE(each.name);
    scratch.WriteFile("trace", WithStation(each.trace, station));
    const CommandResult result = RunCommandIn(
        scratch.Directory(), "python3 " + Checker() + " --trace trace " + Quoted(station));
    // Broken traces of either rule end with status 1, so only the text shows that the checker
    // failed a trace for the expected reason.
    EXPECT_EQ(result.status, each.status) << result.output;
    EXPECT_NE(result.output.find(each.says), std::string::npos) << result.output;
  }
}

class DurableOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed";
  }
  // Runs the program under the check; skips when it may not be traced here.
  void ExpectOrderedRun(const std::string& capture, const std::string& arguments = "") {
    // The arguments go in unquoted so that the shell splits them into words. The capture name must
    // be the one those arguments make the program read, as ZELTSALE.MSG for /SALE.
    const CommandResult result =
        RunCommandIn(scratch_.Directory(), "python3 " + Checker() + " --capture " + capture + " " +
                                               Quoted(BinaryPath()) + " station " + arguments);
    if (result.status == kCannotTrace) GTEST_SKIP() << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
  }
  void MakeBenchStation(int messages) {
    ASSERT_EQ(std::system(("python3 " + Quoted(SourcePath() + "/bench/make_station.py") + " " +
                           Quoted(station_) + " messages " + std::to_string(messages))
                              .c_str()),
              0);
  }

  // Must stay declared before station_, whose initializer calls it.
  const ScratchDirectory scratch_{"vortane-order"};
  const std::string station_ = scratch_.PathOf("station");
};

TEST_F(DurableOrderTest, TheDemoStationIsFiledInDurableOrder) {
  fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
  ExpectOrderedRun("VORTANE.MSG");
  ExpectOrderedRun("ZELTSALE.MSG", "/SALE");
}

// Numbers wrap past 999 onto message files of an earlier run, so message
// files are replaced and full index files rewritten.
TEST_F(DurableOrderTest, ReplacedMessageAndIndexFilesAreFlushedBeforeTheirRename) {
  MakeBenchStation(300);
  ASSERT_EQ(RunCommandIn(station_, Quoted(BinaryPath())).status, 0);
  // The temporary stream is closed at the end of this statement, so the number is in the file
  // before the next command starts.
  std::ofstream(station_ + "/LASTDATA", std::ios::binary) << " 900\r\n";
  // Supplies the capture for the checked run. Counting on from 900, its 300 messages take 901 to
  // 999, which is 99 of them, and the other 201 start again at 1 and end at 201, the number
  // expected in LASTDATA below.
  MakeBenchStation(300);

  ExpectOrderedRun("VORTANE.MSG");

  EXPECT_EQ(scratch_.ReadFile("station/LASTDATA"), " 201\r\n");
}

}  // namespace
}  // namespace vortane::testing
