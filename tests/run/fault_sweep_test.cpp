#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/sweep_checks.h"
#include "support/sweep_oracle.h"
#include "support/sweep_starts.h"

namespace vortane::testing {
namespace {

class FaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clean_ = RunCleanSweep(clean_station_);
    oracle_ = std::make_unique<SweepOracle>(clean_);
  }

  // The report of the first problems of a sweep, and how many there were.
  static std::string Summary(const std::vector<std::string>& problems) {
    std::string text = std::to_string(problems.size()) + " problems\n";
    for (std::size_t i = 0; i < problems.size() && i < 25; ++i) text += problems[i] + "\n";
    return text;
  }

  WholeRun clean_station_;
  CleanSweepRun clean_;
  std::unique_ptr<SweepOracle> oracle_;
};

TEST_F(FaultSweepTest, TheCleanRunIsTheOneTheSweepsTakeApart) {
  ASSERT_EQ(clean_.status, 0);
  const Snapshot& after = clean_.after;
  EXPECT_EQ(after.at(kSweepCounter), " 4\r\n");
  EXPECT_EQ(after.count(kSweepCapture), 0u);
  EXPECT_EQ(after.count("BBS/SALE/SALE.002"), 0u);  // the pass without a To line
  EXPECT_TRUE(ExactlyOnceProblems(after).empty());
  EXPECT_EQ(after.count(kSweepJournal), 0u);
  // The full index file is rewritten with the new line for .199 in place.
  std::string full_index = clean_.before.at("BBS/SALE/SALE1.IDX");
  const std::string old_line = ".199 < QB1OLD,  Old sale 199\r\n";
  full_index.replace(full_index.find(old_line), old_line.size(),
                     ".199 < QB1AAA,  Rig for sale\r\n");
  EXPECT_EQ(after.at("BBS/SALE/SALE1.IDX"), full_index);
  EXPECT_EQ(after.at(kSweepAppendedIndex),
            clean_.before.at(kSweepAppendedIndex) +
                CrLf({".001 < QB1BBB,  Wanted: rotor", ".003 < QB1CCC,  Tower sections",
                      ".004 < QB1DDD,  Free coax"}));
  const std::string& old_report = clean_.before.at("ZELTSALE.OUT");
  const std::string report_start =
      old_report + CrLf({"SP QB1BBS $ < QB1BBS", "Vortane report >"}) + "ZELTSALE 03-14-1994";
  EXPECT_EQ(after.at("ZELTSALE.OUT").substr(0, report_start.size()), report_start);
  EXPECT_EQ(after.at(kSweepErrorLog), clean_.before.at(kSweepErrorLog));
  EXPECT_GT(clean_.capture_deletion, 0);

  // The fault-injecting host numbers the calls as the recording one does.
  WholeRun station;
  PrepareSweepStation(station);
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles counting(host);
  EXPECT_EQ(station.Run(counting, kSweepCommand), 0);
  EXPECT_EQ(counting.CallCount(), oracle_->Calls());
}

// A look-up the host cannot make is no answer that the file is missing:
// taken so, the counter would start again at 1 over an older message, and
// the full index file would be written anew with a single line.
TEST_F(FaultSweepTest, ALookUpTheHostCannotMakeEndsTheRunAndReplacesNothing) {
  const struct {
    const char* looked_up;
    std::vector<std::string> kept;
  } cases[] = {
      {kSweepCounter, {kSweepCounter, "BBS/SALE/SALE.001", kSweepAppendedIndex}},
      {"SALE1.IDX", {"BBS/SALE/SALE1.IDX"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.looked_up);
    WholeRun station;
    PrepareSweepStation(station);
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles faults(host);
    faults.FailEveryOn(HostCall::kStat, each.looked_up, EIO);
    EXPECT_EQ(station.Run(faults, kSweepCommand), 1);
    for (const auto& file : each.kept) EXPECT_EQ(station.ReadFile(file), clean_.before.at(file));
    EXPECT_NE(station.ReadFile(kSweepErrorLog).find("Execution error # 57\r\n"), std::string::npos);
  }
}

// A full disk for ERROR.LOG, which takes half of the first write of the
// entry, while a call of the run fails: the failure of the log is what the
// screen shows, and the log is put back exactly as it was.
TEST_F(FaultSweepTest, AFailingLogStaysAsItWas) {
  std::vector<std::string> problems;
  for (long n = 1; n <= oracle_->Calls(); ++n) {
    if (oracle_->Tolerated(n) || oracle_->BeforeTrap(n)) continue;
    WholeRun station;
    PrepareSweepStation(station);
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles faults(host);
    faults.FailCall(n, EIO);
    faults.FailEveryOn(HostCall::kWrite, kSweepErrorLog, ENOSPC);
    const std::set<std::string> descriptors = OpenDescriptors();
    const int status = station.Run(faults, kSweepCommand);
    const Snapshot after = TakeSnapshot(station);

    std::vector<std::string> found =
        FileProblems(clean_.before, clean_.after, after, n > clean_.capture_deletion, false);
    for (auto& problem : DescriptorsLeftOpen(descriptors)) found.push_back(problem);
    if (status != 1) found.push_back("exit " + std::to_string(status));
    if (after.at(kSweepErrorLog) != clean_.before.at(kSweepErrorLog)) {
      found.push_back("ERROR.LOG changed");
    }
    const std::string shown = "Execution Error # 61  Disk full ";
    if (station.Screen().RowText(12).substr(11, shown.size()) != shown) {
      found.push_back("screen row 12 [" + station.Screen().RowText(12) + "]");
    }
    // Standard error alone names the failure that was not logged.
    const auto& lines = station.Errors().lines;
    const std::string lost = "; ERROR.LOG could not be written: Execution error # 61  Disk full";
    if (lines.size() != 1 || lines[0].find(lost) == std::string::npos ||
        lines[0].find(", last file opened ") == std::string::npos) {
      found.push_back(std::to_string(lines.size()) + " lines on standard error");
    }
    for (const auto& problem : found)
      problems.push_back(oracle_->Describe(n, EIO) + ": " + problem);
  }
  EXPECT_TRUE(problems.empty()) << Summary(problems);
}

}  // namespace
}  // namespace vortane::testing
