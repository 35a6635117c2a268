#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/fault_injecting_host_files.h"
#include "support/power_cut_host_files.h"
#include "support/recording_host_files.h"
#include "support/sweep_station.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

constexpr const char* kCommand = "/DATA";
// Long enough that the failed run's entry crosses a disk sector, where a
// power cut may keep one part of it and not the other.
const std::string kOldLog = std::string(500, 'o') + "\r\n";

void Prepare(WholeRun& station) {
  station.WriteFile("ZELTDATA.MSG", CaptureMessage("QB1AA", "Offer", {"body"}));
  station.WriteFile("ERROR.LOG", kOldLog);
}

// A run that fails before its journal holds any line makes the journal with
// the line that puts ERROR.LOG back. That line is on stable storage with
// the journal's name before the entry is written: a power cut amid the entry
// leaves a journal by which the next run cuts a torn entry off, never an
// entry torn for good.
TEST(JournalNamePowerCutTest, AnEntryOfARunWhoseJournalIsNewIsWholeOrGoneAfterAPowerCut) {
  std::string entry_log;
  long entry_write = 0;
  {
    WholeRun station;
    Prepare(station);
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles failing(host);
    failing.FailEveryOn(HostCall::kRead, "ZELTDATA.MSG", EIO);
    RecordingHostFiles recording(failing);
    ASSERT_EQ(station.Run(recording, kCommand), 1);
    entry_log = station.ReadFile("ERROR.LOG");
    for (std::size_t n = 0; n < recording.Calls().size(); ++n) {
      const RecordedCall& call = recording.Calls()[n];
      if (call.kind == HostCall::kWrite && call.path.ends_with("/ERROR.LOG")) {
        entry_write = static_cast<long>(n + 1);
      }
    }
  }
  ASSERT_NE(entry_write, 0);
  ASSERT_GT(entry_log.size(), 512u);
  for (unsigned seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    WholeRun station;
    Prepare(station);
    // The cut comes at the call after the entry's write: its flush.
    ASSERT_TRUE(KilledInChild([&] {
      UnflushedHostFiles host(station);
      FaultInjectingHostFiles failing(host);
      failing.FailEveryOn(HostCall::kRead, "ZELTDATA.MSG", EIO);
      PowerCutHostFiles cutting(failing, station.Directory());
      cutting.CutAtCall(entry_write + 1, PowerCutFate::kSomeWrites, seed);
      station.Run(cutting, kCommand);
    }));
    ASSERT_EQ(station.Run(kCommand), 0);
    const std::string log = station.ReadFile("ERROR.LOG");
    EXPECT_TRUE(log == kOldLog || log == entry_log) << log.substr(kOldLog.size());
  }
}

}  // namespace
}  // namespace vortane::testing
