#include <gtest/gtest.h>

#include <filesystem>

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

  CommandResult Vortane(const std::string& arguments) {
    const std::string clock = HaveCommand("faketime") ? "faketime -f '1994-03-14 12:05:00' " : "";
    return RunCommandIn(station_, clock + "'" + BinaryPath() + "' " + arguments);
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
  EXPECT_EQ(early.output, "Bad file name\n");
}

TEST_F(ProgramTest, HelpAndVersionTouchNoFile) {
  const CommandResult help = Vortane("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: vortane [/AREA] [/O]"), std::string::npos);
  EXPECT_EQ(Vortane("--version").status, 0);
  EXPECT_TRUE(Exists("VORTANE.MSG"));
  EXPECT_FALSE(Exists("LASTDATA"));
}

}  // namespace
}  // namespace vortane::testing
