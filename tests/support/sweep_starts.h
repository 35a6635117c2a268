#pragma once

#include <string>
#include <vector>

#include "support/sweep_station.h"

namespace vortane::testing {

// The representative run done once without faults: its calls, and the files
// before and after it.
struct CleanSweepRun {
  std::string directory;  // of the station it ran in, ends in "/"
  std::vector<RecordedCall> calls;
  Snapshot before;
  Snapshot after;
  long capture_deletion = 0;  // number of the call that deletes the capture file
  int status = -1;
  SweepVariant variant = SweepVariant::kStandard;
};

// How the station stands before the swept run: as prepared; after a first
// run that failed, while filing (at the index file of hundred 0, so that a
// message is left half filed) or at the report; or with a batch left by a
// first run that was killed after the batch's flush, at its first rename or
// in the middle of its renames, or whose power was cut in the middle of the
// renames of its last batch, names kept. The swept run takes up what that
// run left; in the standard station the numbers wrap, so the left batch
// replaces message files. In the wrapped station the left batch is the
// last, whose copies are old files that the first batch swapped out.
enum class SweepStart {
  kFresh,
  kAfterFailedFiling,
  kAfterFailedReport,
  kKilledBeforeRenames,
  kKilledMidRenames,
  kCutMidRenames,
};

struct SweepStartingPoint {
  SweepStart start;
  SweepVariant variant;
  std::string Name() const;
};

// Where the sweeps take the run apart: each sweep station fresh, and the
// representative one after each kind of earlier run.
inline constexpr SweepStartingPoint kSweepStartingPoints[] = {
    {SweepStart::kFresh, SweepVariant::kStandard},
    {SweepStart::kFresh, SweepVariant::kLongIndexLine},
    {SweepStart::kFresh, SweepVariant::kFirstOpenings},
    {SweepStart::kAfterFailedFiling, SweepVariant::kStandard},
    {SweepStart::kAfterFailedReport, SweepVariant::kStandard},
    {SweepStart::kKilledBeforeRenames, SweepVariant::kStandard},
    {SweepStart::kKilledMidRenames, SweepVariant::kStandard},
    {SweepStart::kCutMidRenames, SweepVariant::kStandard},
    {SweepStart::kFresh, SweepVariant::kWrapped},
    {SweepStart::kKilledMidRenames, SweepVariant::kWrapped},
    {SweepStart::kCutMidRenames, SweepVariant::kWrapped}};

// The number of the call of a clean run from the prepared station at which
// the earlier run of a left-batch start is ended: a Rename after a flush of
// the file system.
long LeftBatchCall(SweepStart start, SweepVariant variant);

void PrepareSweepStart(WholeRun& station, SweepStart start,
                       SweepVariant variant = SweepVariant::kStandard);

// The run without faults from the station as it stands.
CleanSweepRun RecordCleanRun(WholeRun& station, SweepVariant variant);

CleanSweepRun RunCleanSweep(WholeRun& station, SweepStart start = SweepStart::kFresh,
                            SweepVariant variant = SweepVariant::kStandard);

// A station prepared once at a starting point and put back to it before each
// swept run, in the same directory: the hidden files an earlier run left keep
// their names, and the capture file stays the same file (a hard link kept
// aside), as a journal may know it by its identity.
class SweepStation {
 public:
  explicit SweepStation(const SweepStartingPoint& point);

  WholeRun& Station() { return station_; }
  // The run from the starting point without faults.
  const CleanSweepRun& Clean() const { return clean_; }
  // Puts every file back as the starting point has it; a fresh screen.
  void Restore();

 private:
  WholeRun station_;
  ScratchDirectory aside_;
  Snapshot start_;
  CleanSweepRun clean_;
};

}  // namespace vortane::testing
