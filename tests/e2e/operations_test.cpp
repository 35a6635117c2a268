/*
 * Runs the built program in a fresh copy of the demo station for each test, and compares its exit
 * status, its two output streams and the files left behind. Refusals and checks are shown to have
 * touched nothing by the capture file still being there and the counter file or log not having
 * appeared. Where the text of a hint or refusal matters, standard error is caught apart from
 * output. Two tests need root or a second user and are skipped without them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/e2e.h"
#include "support/host_users.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// The program as an operator runs it: the check, the journal's priorities,
// the quiet run, the hints, the refusal of root and mapped drives.
class OperationsTest : public ::testing::Test {
 protected:
  // The station does not exist yet; the copy creates it, so a test may delete or rewrite anything
  // in it.
  void SetUp() override {
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
  }
  // By default both streams come back together in output; with kApart, standard error is in
  // errors.
  CommandResult Vortane(const std::string& arguments,
                        ErrorOutput errors = ErrorOutput::kWithOutput) {
    // The program's path is quoted but the arguments are not, so that /SALE /O X arrives as
    // separate words.
    return RunCommandIn(station_, "'" + BinaryPath() + "' " + arguments, errors);
  }
  bool Exists(const std::string& name) { return fs::exists(station_ + "/" + name); }

  const ScratchDirectory scratch_{"vortane-ops"};
  // Must stay below scratch_: members are initialised in the order they are declared, and this one
  // asks scratch_ for its path.
  const std::string station_ = scratch_.PathOf("station");
};

TEST_F(OperationsTest, CheckFindsWhatARunWouldFailOnAndTouchesNothing) {
  const CommandResult ready = Vortane("--check");
  EXPECT_EQ(ready.status, 0) << ready.output;
  EXPECT_NE(ready.output.find("vortane --check: a run would work\n"), std::string::npos);
  // A real run would have taken the capture file away and written the counter.
  EXPECT_TRUE(Exists("VORTANE.MSG"));
  EXPECT_FALSE(Exists("LASTDATA"));

  fs::remove_all(station_ + "/MSG/SALE");
  const CommandResult broken = Vortane("--check /SALE");
  EXPECT_EQ(broken.status, 1);
  // The text stops at the opening quote, because the path after it differs with each scratch
  // directory.
  EXPECT_NE(broken.output.find("MSG\\SALE\\: Execution Error # 76  Path not found -- create the "
                               "directory: mkdir -p '"),
            std::string::npos)
      << broken.output;
  EXPECT_FALSE(Exists("ERROR.LOG"));
}

// Under systemd both streams are the journal: the failure names its file at
// priority 3, progress is at priority 6.
TEST_F(OperationsTest, TheJournalGetsPrioritiesAndTheFileOfTheFailure) {
  fs::remove_all(station_ + "/MSG/DATA");
  const std::string log = scratch_.PathOf("journal");
  { std::ofstream created(log); }
  // systemd gives a service the device and inode of its journal stream in JOURNAL_STREAM. An
  // ordinary file stands in for the journal here, so it must exist before its numbers can be
  // taken.
  struct stat stream {};
  ASSERT_EQ(::stat(log.c_str(), &stream), 0);
  const std::string journal = std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino);
  // The inner shell points both streams at the log, so their device and inode match the variable.
  // Appending keeps what is already in the file.
  const CommandResult failed =
      RunCommandIn(station_, "sh -c \"JOURNAL_STREAM=" + journal + " '" + BinaryPath() + "' >>'" +
                                 log + "' 2>&1\"");
  EXPECT_EQ(failed.status, 1);
  // The inner shell sent everything to the log, so the lines are read there and not from the
  // command's output.
  const std::string lines = ReadWholeFile(log);
  EXPECT_NE(lines.find("<6>SRV>:Vortane V2.13F processing files\n"), std::string::npos) << lines;
  // The failure's own line on output is of the failure's priority too.
  EXPECT_NE(lines.find("<3>Execution Error # 76  Path not found\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("<6>Execution Error"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<3>vortane: Execution Error # 76  Path not found, last file opened "
                       "MSG\\DATA\\DATA.001\n"),
            std::string::npos)
      << lines;
  // Outside the journal the failure names its file too when both streams are one.
  const CommandResult together = Vortane("");
  EXPECT_NE(together.output.find("vortane: Execution Error # 76  Path not found, last file "
                                 "opened MSG\\DATA\\DATA.001\n"),
            std::string::npos);
  // This run has no JOURNAL_STREAM set by the test, so its lines must carry no priority marks.
  EXPECT_EQ(together.output.find("<3>"), std::string::npos);
}

TEST_F(OperationsTest, QuietShowsTheFinalLineOnly) {
  const CommandResult quiet = Vortane("-q");
  EXPECT_EQ(quiet.status, 0);
  // Searching backwards from position 0 can only match at the start, so this asks whether the
  // output begins with the text.
  EXPECT_EQ(quiet.output.rfind("SRV>:Vortane ran at (", 0), 0u) << quiet.output;
  // The first line end is the last character, so there is exactly one line. Empty output would
  // pass here, both sides being npos, but not the line before.
  EXPECT_EQ(quiet.output.find('\n'), quiet.output.size() - 1);
  fs::remove_all(station_ + "/MSG/SALE");
  const CommandResult failed = Vortane("--quiet /SALE");
  EXPECT_EQ(failed.status, 1);
  // Quiet does not silence a failure: its one line is the whole output, with no progress before
  // it.
  EXPECT_EQ(failed.output,
            "vortane: Execution Error # 76  Path not found, last file opened "
            "MSG\\SALE\\SALE.001\n");
}

TEST_F(OperationsTest, HintsForCommandLinesThatMeanSomethingElse) {
  const CommandResult no_slash = Vortane("SALE", ErrorOutput::kApart);
  EXPECT_EQ(no_slash.status, 0);
  EXPECT_EQ(no_slash.errors,
            "vortane: hint: the command line has no /AREA word, so this run files area DATA "
            "(VORTANE.MSG); for area SALE write /SALE\n");
  EXPECT_FALSE(Exists("VORTANE.MSG"));  // behaviour unchanged
  // From here on only the hints are compared, not the exit statuses, as the runs share one station
  // and the earlier ones have used up its capture files.
  const CommandResult last_o = Vortane("/SALE /O", ErrorOutput::kApart);
  EXPECT_EQ(last_o.errors,
            "vortane: hint: /O at the end of the command line is not seen, so the report is "
            "replaced; put a word after it: /O X\n");
  const CommandResult area_ox = Vortane("/O X", ErrorOutput::kApart);
  EXPECT_EQ(area_ox.errors,
            "vortane: hint: the area word runs to the next slash or the end, spaces left out: "
            "/O X is area OX (ZELTOX.MSG); to append the report for the default area write "
            "// REPORT /O X\n");
  // With a word after /O the option is seen, and no hint may appear.
  EXPECT_EQ(Vortane("/SALE /O X", ErrorOutput::kApart).errors, "");
  const CommandResult late_option = Vortane("/SALE -q", ErrorOutput::kApart);
  EXPECT_EQ(late_option.errors.rfind(
                "vortane: hint: options go before the /AREA word: -q after it is part of the "
                "area word or the report option, not an option; write vortane -q /SALE\n",
                0),
            0u)
      << late_option.errors;
}

// We run the tests as root in CI: a station of another user is refused.
TEST_F(OperationsTest, RootInAnotherUsersStationIsRefusedBeforeAnythingIsTouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tests do not run as root";
  // Only the directory itself changes hands, not the files in it; that is enough for the refusal.
  ASSERT_EQ(::chown(station_.c_str(), 65534, 65534), 0);
  const CommandResult refused = Vortane("-C . /SALE", ErrorOutput::kApart);
  EXPECT_EQ(refused.status, 77);
  EXPECT_EQ(refused.output, "");
  EXPECT_NE(refused.errors.find("a run as root would leave files that "), std::string::npos);
  // The command suggested must repeat the options given, here -C and its directory.
  EXPECT_NE(refused.errors.find(" vortane -C . /SALE\n"), std::string::npos) << refused.errors;
  EXPECT_TRUE(Exists("ZELTSALE.MSG"));
  EXPECT_FALSE(Exists("LASTSALE"));
  const CommandResult check = Vortane("--check /SALE");
  // The check ends with its own status 1 and only names the 77 that a run would end with.
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.output.find("refuses (exit status 77)"), std::string::npos) << check.output;
}

// A user who may not write in the station could file nothing: the run says
// whose station it is before it shows any progress.
TEST_F(OperationsTest, AUserWhoMayNotWriteTheStationIsRefusedBeforeAnyProgress) {
  // The reason is empty when a second user can be had; otherwise it becomes the text of the skip.
  if (const std::string why = SecondUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
  GiveTo(scratch_.Directory(), kStationUser, kStationUser.gid);
  // Others may enter and read the station but not write in it, so the refusal is about writing
  // alone.
  ASSERT_EQ(::chmod(station_.c_str(), 0755), 0);
  const CommandResult refused = RunCommandIn(
      station_, AsUser(kCollector) + "'" + BinaryPath() + "' /SALE", ErrorOutput::kApart);
  EXPECT_EQ(refused.status, 77);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errors,
            "vortane: the station directory belongs to 64201 and user 64202 may not write in it; "
            "nothing done. Run it as 64201: sudo -u 64201 vortane /SALE\n");
  EXPECT_TRUE(Exists("ZELTSALE.MSG"));
  // The same command works for the owner, which shows that the station itself was in order.
  const CommandResult own =
      RunCommandIn(station_, AsUser(kStationUser) + "'" + BinaryPath() + "' /SALE");
  EXPECT_EQ(own.status, 0) << own.output;
}

TEST_F(OperationsTest, AMappedDriveTakesALegacySetupFile) {
  fs::create_directories(scratch_.PathOf("dos/d/BBS/MSG/SALE"));
  std::ofstream(station_ + "/HALDREN.CFG", std::ios::binary)
      << "QB1BBS\r\nQB1BBS.#QBR.EU\r\nx\r\nx\r\nx\r\n\r\nSALE D:\\BBS\\MSG\\SALE\\\r\n1000\r\n";
  EXPECT_EQ(Vortane("/SALE").status, 1);  // failure 68 without the mapping
  fs::remove(station_ + "/ERROR.LOG");
  const CommandResult mapped = Vortane("--drive D=" + scratch_.PathOf("dos/d") + " /SALE");
  EXPECT_EQ(mapped.status, 0) << mapped.output;
  EXPECT_TRUE(fs::exists(scratch_.PathOf("dos/d/BBS/MSG/SALE/SALE.001")));
  // A drive needs an equals sign between letter and directory; without it the command line is
  // refused with 64, not with the 1 of a failed run.
  EXPECT_EQ(Vortane("--drive D:/x /SALE").status, 64);
}

}  // namespace
}  // namespace vortane::testing
