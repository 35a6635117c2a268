/*
 * Brings a station to the state a sweep starts from, records one undisturbed run there, and puts
 * the station's files back between swept runs. The starts left by a failure make a run's opens of
 * one file fail; those left by a kill or power cut end a run in a child process, at a call number
 * found by recording a run of the same variant on another station. Call numbers count from 1, and
 * 0 means that there is no such call.
 */
#include "support/sweep_starts.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "support/power_cut_host_files.h"

namespace vortane::testing {
namespace {

const char* StartName(SweepStart start) {
  switch (start) {
    case SweepStart::kFresh:
      return "fresh";
    case SweepStart::kAfterFailedFiling:
      return "after a run failed while filing";
    case SweepStart::kAfterFailedReport:
      return "after a run failed at its report";
    case SweepStart::kKilledBeforeRenames:
      return "after a run killed at a batch's first rename";
    case SweepStart::kKilledMidRenames:
      return "after a run killed amid a batch's renames";
    case SweepStart::kCutMidRenames:
      return "after a power cut amid the last batch's renames";
  }
  return "?";
}

// The renames that follow each flush of the file system, by the flush.
std::vector<std::vector<long>> RenamesAfterFlushes(const std::vector<RecordedCall>& calls) {
  std::vector<std::vector<long>> batches;
  for (std::size_t n = 0; n < calls.size(); ++n) {
    if (calls[n].kind == HostCall::kSyncFileSystem) batches.emplace_back();
    // Renames before the first flush belong to no batch and are left out.
    if ((calls[n].kind == HostCall::kRename || calls[n].kind == HostCall::kExchange) &&
        !batches.empty()) {
      batches.back().push_back(static_cast<long>(n) + 1);
    }
  }
  // LeftBatchCall takes the front of a batch, so none may be empty. A flush as call 1, renames as
  // 2 and 3, flushes as 4 and 5 and a rename as 6 give {2, 3} and {6}.
  std::erase_if(batches, [](const std::vector<long>& renames) { return renames.empty(); });
  return batches;
}

// The number of the call that deletes the capture file, or 0.
long CaptureDeletion(const CleanSweepRun& clean) {
  long deletion = 0;
  for (std::size_t n = 0; n < clean.calls.size(); ++n) {
    if (clean.calls[n].kind == HostCall::kUnlink &&
        clean.calls[n].path == clean.directory + kSweepCapture) {
      deletion = static_cast<long>(n) + 1;
    }
  }
  return deletion;
}

}  // namespace

std::string SweepStartingPoint::Name() const {
  return std::string(StartName(start)) + ", " + NameOf(variant);
}

// Records a fresh run on a station of its own, leaving the caller's files alone, and keeps the
// number for each pair, so later starts of that pair skip the recording.
long LeftBatchCall(SweepStart start, SweepVariant variant) {
  static std::map<std::pair<SweepStart, SweepVariant>, long> found;
  const auto known = found.find({start, variant});
  if (known != found.end()) return known->second;
  WholeRun station;
  PrepareSweepStation(station, variant);
  UnflushedHostFiles host(station);
  RecordingHostFiles recording(host);
  station.Run(recording, kSweepCommand);
  const auto batches = RenamesAfterFlushes(recording.Calls());
  long call = 0;
  if (!batches.empty()) {
    const bool last = start == SweepStart::kCutMidRenames || variant == SweepVariant::kWrapped;
    const std::vector<long>& batch = last ? batches.back() : batches.front();
    // The run ends as this call begins, so the batch's earlier renames are done: of calls 10 to 14
    // it picks 12, after two renames. A batch of one gives its only rename.
    call = start == SweepStart::kKilledBeforeRenames ? batch.front() : batch[batch.size() / 2];
  }
  found[{start, variant}] = call;
  return call;
}

void PrepareSweepStart(WholeRun& station, SweepStart start, SweepVariant variant) {
  PrepareSweepStation(station, variant);
  switch (start) {
    case SweepStart::kFresh:
      return;
    case SweepStart::kAfterFailedFiling:
    case SweepStart::kAfterFailedReport: {
      UnflushedHostFiles host(station);
      FaultInjectingHostFiles faults(host);
      faults.FailEveryOn(HostCall::kOpen,
                         start == SweepStart::kAfterFailedFiling ? "SALE0.IDX" : kSweepReport,
                         EACCES);
      station.Run(faults, kSweepCommand);
      return;
    }
    case SweepStart::kKilledBeforeRenames:
    case SweepStart::kKilledMidRenames:
    case SweepStart::kCutMidRenames:
      break;
  }
  // Looked up outside the child, so that the stored number outlives it.
  const long call = LeftBatchCall(start, variant);
  KilledInChild([&] {
    UnflushedHostFiles host(station);
    if (start == SweepStart::kCutMidRenames) {
      PowerCutHostFiles cutting(host, station.Directory());
      cutting.CutAtCall(call, PowerCutFate::kKeepNames);
      station.Run(cutting, kSweepCommand);
    } else {
      FaultInjectingHostFiles killing(host);
      killing.KillAtCall(call);
      station.Run(killing, kSweepCommand);
    }
  });
}

CleanSweepRun RecordCleanRun(WholeRun& station, SweepVariant variant) {
  CleanSweepRun clean;
  clean.variant = variant;
  clean.directory = station.Directory() + "/";
  clean.before = TakeSnapshot(station);
  UnflushedHostFiles host(station);
  RecordingHostFiles recording(host);
  clean.status = station.Run(recording, kSweepCommand);
  clean.calls = recording.Calls();
  clean.after = TakeSnapshot(station);
  // Needs the directory and the calls filled in above.
  clean.capture_deletion = CaptureDeletion(clean);
  return clean;
}

CleanSweepRun RunCleanSweep(WholeRun& station, SweepStart start, SweepVariant variant) {
  PrepareSweepStart(station, start, variant);
  return RecordCleanRun(station, variant);
}

SweepStation::SweepStation(const SweepStartingPoint& point) : aside_("vortane-aside") {
  PrepareSweepStart(station_, point.start, point.variant);
  ::link(station_.PathOf(kSweepCapture).c_str(), aside_.PathOf(kSweepCapture).c_str());
  // This run may delete the capture file, so the link aside is made first and keeps its contents
  // reachable.
  clean_ = RecordCleanRun(station_, point.variant);
  start_ = clean_.before;
}

void SweepStation::Restore() {
  const Snapshot now = TakeSnapshot(station_);
  for (const auto& [name, bytes] : now) {
    const auto kept = start_.find(name);
    // Changed files go as well as extra ones, because link fails on a name that exists.
    if (kept == start_.end() || kept->second != bytes) ::unlink(station_.PathOf(name).c_str());
  }
  for (const auto& [name, bytes] : start_) {
    // Compares with the snapshot from before the unlinking, so a file removed above for its
    // changed bytes is put back here.
    const auto present = now.find(name);
    if (present != now.end() && present->second == bytes) continue;
    if (name == kSweepCapture &&
        ::link(aside_.PathOf(kSweepCapture).c_str(), station_.PathOf(name).c_str()) == 0) {
      continue;
    }
    station_.WriteFile(name, bytes);
  }
  // Screen and error lines live in the station object, not its files; a message left there could
  // pass for the next run's.
  station_.Screen() = ScreenModel();
  station_.Errors().lines.clear();
}

}  // namespace vortane::testing
