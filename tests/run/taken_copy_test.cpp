#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/copy_taking_host_files.h"
#include "support/sweep_checks.h"
#include "support/sweep_starts.h"

namespace vortane::testing {
namespace {

std::string LastLogEntry(const WholeRun& station) {
  const std::string log = station.ReadFile(kSweepErrorLog);
  const std::size_t start = log.rfind("*** Vortane ***");
  return start == std::string::npos ? std::string() : log.substr(start);
}

// The name a step gives a file of the station.
std::string StepName(const std::string& path, const std::string& directory) {
  std::string name = path.substr(directory.size());
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

class TakenCopyTest : public ::testing::TestWithParam<Foreign> {};

// Whichever copy of the representative run is taken from its hidden name
// just before it is put in place, the run fails with 75 naming the file it
// was to take the place of, no name of the station is left a link or a name
// of the outside file, which stays as it was, every file is old or new, and
// the next run files each message exactly once.
TEST_P(TakenCopyTest, AForeignFileAtACopysNameNeverTakesAStationName) {
  SweepStation swept({SweepStart::kFresh, SweepVariant::kStandard});
  const CleanSweepRun& clean = swept.Clean();
  long moves = 0;
  for (const RecordedCall& call : clean.calls) {
    const bool moving = call.kind == HostCall::kRename || call.kind == HostCall::kExchange;
    if (moving && IsCopyMove(call.path, call.other_path)) ++moves;
  }
  ASSERT_GT(moves, 3);
  for (long take_at = 1; take_at <= moves; ++take_at) {
    SCOPED_TRACE("move " + std::to_string(take_at));
    swept.Restore();
    WholeRun& station = swept.Station();
    ScratchDirectory outside("vortane-outside");
    const std::string outside_text = "the outside file's own text\r\n";
    outside.WriteFile("OWN.TXT", outside_text);
    UnflushedHostFiles host(station);
    CopyTakingHostFiles taking(host, take_at, GetParam(), outside.PathOf("OWN.TXT"),
                               outside.Directory());

    EXPECT_EQ(station.Run(taking, kSweepCommand), 1);
    ASSERT_FALSE(taking.TakenFrom().empty());
    const std::string entry = LastLogEntry(station);
    EXPECT_NE(entry.find("Execution error # 75\r\n"), std::string::npos) << entry;
    EXPECT_NE(
        entry.find("Last file opened " + StepName(taking.TakenFrom(), clean.directory) + "\r\n"),
        std::string::npos)
        << entry;
    EXPECT_EQ(ForeignNames(station, outside.PathOf("OWN.TXT")), std::vector<std::string>());
    EXPECT_EQ(FileProblems(clean.before, clean.after, TakeSnapshot(station), false, true),
              std::vector<std::string>());

    Snapshot next;
    EXPECT_EQ(NextRunProblems(station, host, clean.variant, next), std::vector<std::string>());
    EXPECT_EQ(LeftoverProblems(clean.before, next), std::vector<std::string>());
    EXPECT_EQ(ForeignNames(station, outside.PathOf("OWN.TXT")), std::vector<std::string>());
    EXPECT_EQ(outside.ReadFile("OWN.TXT"), outside_text);
  }
}

INSTANTIATE_TEST_SUITE_P(Foreign, TakenCopyTest, ::testing::ValuesIn(kForeignThings),
                         ForeignCaseName());

}  // namespace
}  // namespace vortane::testing
