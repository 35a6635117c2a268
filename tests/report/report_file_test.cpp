/*
 * Checks the report a run leaves: its text, how it replaces or follows an earlier report, and what
 * is on disk after a failed write. A test prepares a RunState, adds a line for each filed message
 * with AddReportLine and calls WriteReportFile, which builds the file from what the state has
 * gathered. Files are compared byte for byte, CR LF included. The failure test makes writes fail
 * with a full disk and hands the Failure to TrapFailure, which gives the exit status and logs the
 * error.
 */
#include "report/report_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "base/failure.h"
#include "failure/error_trap.h"
#include "run/command_line.h"
#include "state/run_state.h"
#include "support/fault_injecting_host_files.h"
#include "support/temp_station.h"

namespace vortane {
namespace {

using testing::FaultInjectingHostFiles;
using testing::HostCall;
using testing::TempStation;

// Has to stand before kTwoMessageReport, which is built from it: constants of one file are
// initialised in the order they are defined. The parentheses matter too, as braces would make a
// string of two characters.
const std::string kDashes(64, '-');

// The report of one run with the two messages of the worked example.
const std::string kTwoMessageReport =
    "SP QB1BBS $ < QB1BBS\r\n"
    "Vortane report >\r\n"
    "ZELTDATA 03-15-1994 /21:04:33\r\n"
    "Filed by Vortane .041 < QB1XYZ,  Antenna for sale\r\n"
    "Filed by Vortane .042 < QB1ABC,  Club net tonight\r\n"
    "\r\n" +
    kDashes +
    "\r\n"
    "/EX\r\n";

class ReportFileTest : public ::testing::Test {
 protected:
  // The fixed clock gives the 03-15-1994 /21:04:33 in the expected reports.
  ReportFileTest() { station.Time().Set({1994, 3, 15, 21, 4, 33, 0}); }

  // A run's state as the command line and the setup file leave it.
  RunState& NewRun(const std::string& command_line_text, const std::string& report_file_name) {
    // Replaces the state of an earlier call, so a reference that call returned must not be used
    // any more.
    state = std::make_unique<RunState>(host);
    ReadCommandLine(*state, command_line_text);
    // Set after the command line is read, so these values stand whatever the text held.
    state->command_line.area = "DATA";
    state->command_line.report_file_name = report_file_name;
    state->setup.station_call = "QB1BBS";
    return *state;
  }

  // AddReportLine puts "Filed by Vortane " before each text and a line end after it, and counts
  // the message.
  void FileTwoMessages(RunState& run) {
    AddReportLine(run, ".041 < QB1XYZ,  Antenna for sale");
    AddReportLine(run, ".042 < QB1ABC,  Club net tonight");
  }

  // The order of the members matters: the host is made from the station and the state from the
  // host, and they are destroyed in reverse.
  TempStation station;
  Host host = station.MakeHost();
  std::unique_ptr<RunState> state;
};

TEST_F(ReportFileTest, TwoMessagesGiveTheWorkedExample) {
  RunState& run = NewRun("", "VORTANE.OUT");
  FileTwoMessages(run);
  EXPECT_EQ(run.report.filed_message_count, 2);
  EXPECT_EQ(run.report.report_body,
            "Filed by Vortane .041 < QB1XYZ,  Antenna for sale\r\n"
            "Filed by Vortane .042 < QB1ABC,  Club net tonight\r\n");
  WriteReportFile(run);
  EXPECT_EQ(station.ReadFile("VORTANE.OUT"), kTwoMessageReport);
}

TEST_F(ReportFileTest, OneMessageAndAnEmptyStationCall) {
  RunState& run = NewRun("/SALE", "ZELTSALE.OUT");
  run.command_line.area = "SALE";
  // An empty call leaves its two places in the first line blank, but the line itself stays.
  run.setup.station_call = "";
  AddReportLine(run, ".005 < QB1ABC,  ");
  WriteReportFile(run);
  EXPECT_EQ(station.ReadFile("ZELTSALE.OUT"),
            "SP  $ < \r\n"
            "Vortane report >\r\n"
            "ZELTSALE 03-15-1994 /21:04:33\r\n"
            "Filed by Vortane .005 < QB1ABC,  \r\n"
            "\r\n" +
                kDashes +
                "\r\n"
                "/EX\r\n");
}

TEST_F(ReportFileTest, ReportOptionAppendsAfterTheEarlierReport) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string expected;
  };
  // A byte 26 ends the data for a reader that heeds it, so one left between the reports would hide
  // the second.
  const Case cases[] = {
      {"after /EX", kTwoMessageReport, kTwoMessageReport + kTwoMessageReport},
      {"over a closing byte 26", kTwoMessageReport + "\x1a", kTwoMessageReport + kTwoMessageReport},
      {"no earlier file", "", kTwoMessageReport},
  };
  for (const Case& each : cases) {
    // An empty text stands for no file at all, so the report of the case before has to be removed.
    if (each.earlier.empty()) {
      std::remove(station.PathOf("VORTANE.OUT").c_str());
    } else {
      station.WriteFile("VORTANE.OUT", each.earlier);
    }
    RunState& run = NewRun("/DATA /O ", "VORTANE.OUT");
    FileTwoMessages(run);
    WriteReportFile(run);
    EXPECT_EQ(station.ReadFile("VORTANE.OUT"), each.expected) << each.name;
  }
}

TEST_F(ReportFileTest, WithoutTheOptionTheReportReplacesTheEarlierOne) {
  station.WriteFile("VORTANE.OUT", "an older report\r\n/EX\r\n");
  RunState& run = NewRun("/DATA", "VORTANE.OUT");
  FileTwoMessages(run);
  WriteReportFile(run);
  EXPECT_EQ(station.ReadFile("VORTANE.OUT"), kTwoMessageReport);
}

TEST_F(ReportFileTest, NothingFiledTouchesNoReportFile) {
  // Replacing would lose the older report and appending would add one without messages, so both
  // forms are tried.
  for (const char* command_line : {"/DATA", "/DATA /O "}) {
    station.WriteFile("ZELTDATA.OUT", "an older report\r\n");
    RunState& run = NewRun(command_line, "ZELTDATA.OUT");
    WriteReportFile(run);
    EXPECT_EQ(station.ReadFile("ZELTDATA.OUT"), "an older report\r\n") << command_line;
  }
  // With no earlier file, a run that filed nothing must not create one.
  RunState& run = NewRun("", "VORTANE.OUT");
  WriteReportFile(run);
  EXPECT_FALSE(station.Exists("VORTANE.OUT"));
}

TEST_F(ReportFileTest, FilesStillOpenAreClosedFirst) {
  // The capture file's channel is free again, and its name is no longer
  // the one a failure would report.
  station.WriteFile("VORTANE.MSG", "x\r\n");
  RunState& run = NewRun("", "VORTANE.OUT");
  // The test never closes this channel itself, so finding it closed below is the work of
  // WriteReportFile.
  run.files.OpenText("VORTANE.MSG", kCaptureChannel, OpenMode::kRead);
  FileTwoMessages(run);
  WriteReportFile(run);
  EXPECT_FALSE(run.files.IsOpen(kCaptureChannel));
  EXPECT_EQ(station.ReadFile("VORTANE.OUT"), kTwoMessageReport);
}

// Disk full while the report is written: the earlier report stays as it
// was, whether it was to be replaced or appended to.
TEST(ReportFileFailureTest, DiskFullLeavesTheEarlierReportWhole) {
  struct Case {
    const char* command_line_text;
    const char* failing_path;  // the replacement's hidden file, or the report itself
  };
  // Without /O the new text goes to a hidden file first, so the fault is set on that name. With /O
  // the report itself is written to and has to keep its old content.
  const Case cases[] = {{"/DATA", "/.vortane-"}, {"/DATA /O ", "VORTANE.OUT"}};
  for (const Case& each : cases) {
    TempStation station;
    station.WriteFile("VORTANE.OUT", "an older report\r\n/EX\r\n");
    station.WriteFile("ERROR.LOG", "");  // appended in place, not through a hidden file
    FaultInjectingHostFiles faulty(station.Files());
    // Only writes fail, so the file can still be opened. ERROR.LOG matches neither path and can
    // take the entry.
    faulty.FailEveryOn(HostCall::kWrite, each.failing_path, ENOSPC);
    Host host = station.MakeHost(faulty);
    RunState state(host);
    ReadCommandLine(state, each.command_line_text);
    state.command_line.area = "DATA";
    state.command_line.report_file_name = "VORTANE.OUT";
    state.setup.station_call = "QB1BBS";
    state.saved_cursor.row = 1;
    state.saved_cursor.column = 1;
    ArmErrorTrap(state);
    AddReportLine(state, ".041 < QB1XYZ,  Antenna for sale");

    // Stays -1 if no Failure is thrown, which the first check then reports.
    int status = -1;
    try {
      WriteReportFile(state);
    } catch (const Failure& failure) {
      status = TrapFailure(state, failure);
    }
    EXPECT_EQ(status, kExitError) << each.command_line_text;
    EXPECT_EQ(state.failure.error_code, kDiskFull) << each.command_line_text;
    EXPECT_EQ(station.ReadFile("VORTANE.OUT"), "an older report\r\n/EX\r\n")
        << each.command_line_text;
    // No hidden file is listed, so the unfinished replacement was removed.
    EXPECT_EQ(station.Listing(), "ERROR.LOG\nVORTANE.OUT\n") << each.command_line_text;
    // In both cases the log gives the report's own name, not that of the hidden file.
    EXPECT_NE(station.ReadFile("ERROR.LOG").find("\r\nLast file opened VORTANE.OUT\r\n"),
              std::string::npos)
        << each.command_line_text;
  }
}

}  // namespace
}  // namespace vortane
