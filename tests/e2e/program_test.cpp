#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/capture_text.h"
#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
  }

  CommandResult Vortane(const std::string& arguments,
                        ErrorOutput errors = ErrorOutput::kWithOutput) {
    const std::string clock = FakedClock("1994-03-14 12:05:00");
    return RunCommandIn(station_, clock + "'" + BinaryPath() + "' " + arguments, errors);
  }
  // Every file of the station with its bytes and its time of change.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(station_)) {
      const auto changed = entry.last_write_time().time_since_epoch().count();
      files[entry.path().string()] = std::to_string(changed) + ":" +
                                     (entry.is_regular_file() ? ReadWholeFile(entry.path()) : "");
    }
    return files;
  }
  std::string Read(const std::string& name) { return ReadWholeFile(station_ + "/" + name); }
  bool Exists(const std::string& name) { return fs::exists(station_ + "/" + name); }

  const ScratchDirectory scratch_{"vortane-e2e"};
  const std::string station_ = scratch_.PathOf("station");
};

TEST_F(ProgramTest, FilesTheDemoStationAndPrintsPlainLines) {
  const CommandResult result = Vortane("");

  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(Exists("VORTANE.MSG"));
  EXPECT_TRUE(Exists("MSG/DATA/DATA.001"));
  EXPECT_TRUE(Exists("MSG/DATA/DATA.003"));
  EXPECT_EQ(Read("LASTDATA"), " 3\r\n");
  EXPECT_EQ(Read("MSG/DATA/DATA0.IDX"),
            ".001 < QB1ABC,  Club net tonight\r\n.002 < QC2XYZ,  Beacon off the air\r\n"
            ".003 < QB1DEF,  Field day results\r\n");
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.output.find('\a'), std::string::npos);
  EXPECT_NE(result.output.find("SRV>:Vortane V2.13F processing files\n"), std::string::npos);
  EXPECT_NE(result.output.find("SRV>:Vortane V2.13F processing DATA.003\n"), std::string::npos);
}

TEST_F(ProgramTest, TheFinalStatusAndTheReportCarryTheClock) {
  if (!HaveCommand("faketime")) GTEST_SKIP() << "faketime is not installed";
  const CommandResult result = Vortane("");

  EXPECT_NE(result.output.find("SRV>:Vortane ran at (12:05:00)  3 Files  processed\n"),
            std::string::npos);
  EXPECT_EQ(Read("VORTANE.OUT").substr(0, 71),
            "SP QB1BBS $ < QB1BBS\r\nVortane report >\r\nZELTDATA 03-14-1994 /12:05:00\r\n");
}

TEST_F(ProgramTest, ReportOptionAppendsTheSecondReport) {
  ASSERT_EQ(Vortane("/SALE /O X").status, 0);
  fs::copy(SourcePath() + "/examples/demo-station/ZELTSALE.MSG", station_ + "/ZELTSALE.MSG");
  ASSERT_EQ(Vortane("/SALE /O X").status, 0);

  const std::string report = Read("ZELTSALE.OUT");
  const auto first_end = report.find("/EX\r\n");
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(report.substr(first_end + 5, 22), "SP QB1BBS $ < QB1BBS\r\n");
  EXPECT_EQ(report.find("Filed by Vortane .004 < QB1GHI"), report.rfind("Filed by Vortane"));
}

// A real kill in the middle of the one write of a long append: the file
// size limit cuts the report's write short, and the next write ends the
// process by SIGXFSZ. The next run puts the torn report back before anything else.
TEST_F(ProgramTest, AReportTornByAKillIsPutBackByTheNextRun) {
  const std::string capture = NumberedItems(300);
  std::string old_report;
  for (int i = 0; i < 6000; ++i) old_report += "old report line\r\n";  // 102,000 bytes
  std::ofstream(station_ + "/ZELTSALE.MSG", std::ios::binary) << capture;
  std::ofstream(station_ + "/ZELTSALE.OUT", std::ios::binary) << old_report;

  // The limit lets the report's one write through up to 107,520 bytes.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{107520, 107520};
    const int null = ::open("/dev/null", O_RDWR);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || chdir(station_.c_str()) != 0 || null < 0) _exit(2);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    signal(SIGXFSZ, SIG_DFL);
    execl(BinaryPath().c_str(), "vortane", "/SALE", "/O", "X", static_cast<char*>(nullptr));
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  ASSERT_TRUE(Exists(".vortane-journal-ZELTSALE.MSG"));
  ASSERT_EQ(Read("ZELTSALE.OUT").size(), 107520u);  // torn in the middle of the write

  // The killed run kept its capture file: the next run reports what it
  // filed, after the old report, and no part of the torn one is left.
  EXPECT_EQ(Vortane("/SALE /O X").status, 0);
  const std::string report = Read("ZELTSALE.OUT");
  ASSERT_GT(report.size(), old_report.size());
  EXPECT_EQ(report.compare(0, old_report.size(), old_report), 0);
  const std::string added = report.substr(old_report.size());
  EXPECT_EQ(added.rfind("SP QB1BBS $ < QB1BBS\r\n", 0), 0u);
  EXPECT_EQ(added.find("SP QB1BBS", 1), std::string::npos);
  EXPECT_NE(added.find("Filed by Vortane .300 < QB1A300,  Item 300\r\n"), std::string::npos);
  EXPECT_EQ(added.substr(added.size() - 5), "/EX\r\n");
  EXPECT_FALSE(Exists(".vortane-journal-ZELTSALE.MSG"));
  EXPECT_FALSE(Exists("ZELTSALE.MSG"));
}

TEST_F(ProgramTest, FailedRunExitsOneAndLogs) {
  fs::remove_all(station_ + "/MSG/DATA");
  const CommandResult result = Vortane("");

  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Exists("VORTANE.MSG"));
  EXPECT_NE(result.output.find("Execution Error # 76  Path not found"), std::string::npos);
  EXPECT_NE(Read("ERROR.LOG").find("Last file opened MSG\\DATA\\DATA.001\r\n"), std::string::npos);
}

TEST_F(ProgramTest, EndsOfTheRunGiveTheirExitStatus) {
  EXPECT_EQ(Vortane("/WX").status, 0);  // no capture file: quiet end
  EXPECT_EQ(Vortane("/WX").output, "");

  fs::remove(station_ + "/HALDREN.CFG");
  const CommandResult missing = Vortane("");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("Can't find setup file, have you edited HALDREN.CFG ?"),
            std::string::npos);
  EXPECT_TRUE(Exists("VORTANE.MSG"));

  const CommandResult early = Vortane("/SALES");
  EXPECT_EQ(early.status, 255);
  // Said once more with the area word, which the console line leaves out.
  EXPECT_EQ(early.output,
            "Bad file name\nvortane: Bad file name: the area word SALES forms no valid file name "
            "(ZELTSALES.MSG)\n");
}

TEST_F(ProgramTest, HelpAndVersionTouchNoFile) {
  const auto before = Snapshot();
  for (const char* option : {"-h", "--help", "-C MSG --help"}) {
    const CommandResult help = Vortane(option, ErrorOutput::kApart);
    EXPECT_EQ(help.status, 0) << option;
    EXPECT_EQ(
        help.output.rfind("usage: vortane [-C DIR] [-q] [--drive X=DIR]... [/AREA] [/O X]\n", 0),
        0u)
        << option;
    EXPECT_EQ(help.errors, "") << option;
  }
  for (const char* option : {"-V", "--version"}) {
    const CommandResult version = Vortane(option, ErrorOutput::kApart);
    EXPECT_EQ(version.status, 0) << option;
    EXPECT_EQ(version.output, "vortane " VORTANE_VERSION " (V2.13F)\n") << option;
  }
  EXPECT_EQ(Snapshot(), before);
}

// Traced, so that a file only read counts as touched too (the leak check
// of a sanitizer build does not work under a tracer).
TEST_F(ProgramTest, AnyOtherLeadingMinusIsAUsageErrorThatTouchesNoFile) {
  if (!HaveCommand("strace")) GTEST_SKIP() << "strace is not installed";
  const auto before = Snapshot();
  const std::string trace = scratch_.PathOf("trace");
  for (const char* arguments :
       {"-x", "-", "-help", "--helpme", "-O /SALE", "-C", "--directory=", "-C . -v /SALE"}) {
    const CommandResult result =
        RunCommandIn(station_,
                     "strace -f -qq -s 4096 -e trace=%file -E ASAN_OPTIONS=detect_leaks=0 -o '" +
                         trace + "' '" + BinaryPath() + "' " + arguments,
                     ErrorOutput::kApart);
    EXPECT_EQ(result.status, 64) << arguments;
    EXPECT_EQ(result.output, "") << arguments;
    EXPECT_EQ(result.errors.rfind("vortane: ", 0), 0u) << arguments;
    EXPECT_NE(
        result.errors.find("\nusage: vortane [-C DIR] [-q] [--drive X=DIR]... [/AREA] [/O X]\n"),
        std::string::npos)
        << arguments;
    EXPECT_EQ(ReadWholeFile(trace).find(station_), std::string::npos) << arguments;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProgramTest, DirectoryOptionRunsInTheStationDirectory) {
  const CommandResult bad = RunCommandIn(
      scratch_.Directory(), "'" + BinaryPath() + "' -C nowhere /SALE", ErrorOutput::kApart);
  EXPECT_EQ(bad.status, 66);
  EXPECT_EQ(bad.output, "");
  EXPECT_EQ(bad.errors,
            "vortane: cannot enter the station directory nowhere: No such file or directory\n");
  EXPECT_TRUE(Exists("ZELTSALE.MSG"));

  EXPECT_EQ(RunCommandIn(scratch_.Directory(), "'" + BinaryPath() + "' -C station /SALE").status,
            0);
  EXPECT_FALSE(Exists("ZELTSALE.MSG"));
  EXPECT_TRUE(Exists("MSG/SALE/SALE.002"));
  // From anywhere else, by its full path.
  const std::string elsewhere = scratch_.PathOf("elsewhere");
  fs::create_directory(elsewhere);
  EXPECT_EQ(RunCommandIn(elsewhere, "'" + BinaryPath() + "' --directory='" + station_ + "'").status,
            0);
  EXPECT_FALSE(Exists("VORTANE.MSG"));
  EXPECT_EQ(Read("LASTDATA"), " 3\r\n");
}

// A cron line that throws standard output away still mails the failure.
TEST_F(ProgramTest, FailureMessagesAlsoGoToStandardError) {
  fs::rename(station_ + "/MSG/DATA", station_ + "/MSG/ELSEWHERE");
  const CommandResult failed = Vortane("", ErrorOutput::kApart);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find("Execution Error # 76  Path not found\n"), std::string::npos);
  EXPECT_EQ(
      failed.errors,
      "vortane: Execution Error # 76  Path not found, last file opened MSG\\DATA\\DATA.001\n");

  EXPECT_EQ(Vortane("/SALE", ErrorOutput::kApart).errors, "");  // a normal end

  const CommandResult early = Vortane("/SALES", ErrorOutput::kApart);
  EXPECT_EQ(early.status, 255);
  EXPECT_EQ(early.output, "Bad file name\n");
  EXPECT_EQ(early.errors,
            "vortane: Bad file name: the area word SALES forms no valid file name "
            "(ZELTSALES.MSG)\n");

  fs::remove(station_ + "/HALDREN.CFG");
  const CommandResult missing = Vortane("", ErrorOutput::kApart);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(
      missing.errors,
      "vortane: *** Vortane ERROR *** Can't find setup file, have you edited HALDREN.CFG ?\n");
}

// When ERROR.LOG cannot take the entry, standard error is the one trace of
// the failure and of its file, in a log of standard output too.
TEST_F(ProgramTest, UnwritableErrorLogIsReportedOnStandardError) {
  fs::rename(station_ + "/MSG/DATA", station_ + "/MSG/ELSEWHERE");
  { std::ofstream(station_ + "/ERROR.LOG"); }
  fs::permissions(station_ + "/ERROR.LOG", fs::perms::owner_read);
  const std::string lost =
      "vortane: Execution error # 76  Path not found, last file opened MSG\\DATA\\DATA.001; "
      "ERROR.LOG could not be written: Execution error # 75  Path/File access error\n";

  const CommandResult apart = Vortane("", ErrorOutput::kApart);
  EXPECT_EQ(apart.status, 1);
  EXPECT_EQ(
      apart.errors,
      "vortane: Execution Error # 76  Path not found, last file opened MSG\\DATA\\DATA.001\n" +
          lost);
  const CommandResult together = Vortane("");
  EXPECT_EQ(together.status, 1);
  EXPECT_EQ(together.output.substr(together.output.find("Execution")),
            "Execution Error # 76  Path not found\nvortane: Execution Error # 76  Path not found, "
            "last file opened MSG\\DATA\\DATA.001\nExecution Error # 75  Path/File access error\n" +
                lost);
  EXPECT_EQ(Read("ERROR.LOG"), "");
}

// Started with standard input, output and error closed (as some job runners
// leave them), a failed run writes its console messages nowhere: no station
// file, hidden ones included, is opened under those numbers and takes them.
TEST_F(ProgramTest, ClosedStandardStreamsTakeNoConsoleText) {
  fs::remove_all(station_ + "/MSG/DATA");
  // Without the clock library, which would take the lowest numbers itself.
  EXPECT_EQ(RunCommandIn(station_, "sh -c \"exec '" + BinaryPath() + "' <&- >&- 2>&-\"").status, 1);

  for (const auto& entry : fs::recursive_directory_iterator(station_)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadWholeFile(entry.path());
    EXPECT_EQ(bytes.find("Execution Error"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("SRV>"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(Exists("VORTANE.MSG"));
}

}  // namespace
}  // namespace vortane::testing
