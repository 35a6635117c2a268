#include "run/run_sequence.h"

#include <new>
#include <optional>

#include "base/failure.h"
#include "failure/error_trap.h"
#include "filing/capture_scanner.h"
#include "filing/index_files.h"
#include "filing/message_writer.h"
#include "filing/numbering.h"
#include "report/report_file.h"
#include "run/command_line.h"
#include "run/left_work.h"
#include "run/resumable_filing.h"
#include "run/setup_file.h"
#include "run/station_wait.h"
#include "run/version_text.h"
#include "state/console.h"
#include "state/group_commit.h"
#include "state/run_state.h"

namespace vortane {
namespace {

enum class StartOutcome { kFiling, kNothingToFile, kSetupEnded, kStationBusy, kNoStationLock };

StartOutcome StartRun(RunState& state, std::string_view command_line) {
  state.version_text = kVersionText;
  state.filing.index_lines.assign(102, std::string());
  SaveCursor(state);
  ReadCommandLine(state, command_line);
  // Taken before the existence test: a run that waited sees what the run
  // before it left of the capture file.
  switch (LockStation(state)) {
    case StationOutcome::kLocked:
      break;
    case StationOutcome::kBusy:
      return StartOutcome::kStationBusy;
    case StationOutcome::kUnavailable:
      return StartOutcome::kNoStationLock;
  }
  FinishLeftWork(state);
  if (!state.files.Names().FileExists(state.command_line.capture_file_name,
                                      state.command_line.capture_file_name)) {
    RemoveLeftProgressRecord(state);
    return StartOutcome::kNothingToFile;
  }
  if (state.saved_cursor.row == 24) state.saved_cursor.row = 25;
  ArmErrorTrap(state);
  if (ReadSetupFile(state) != SetupOutcome::kRead) return StartOutcome::kSetupEnded;
  NameMessageDirectory(state);
  ShowStatus(state, StartStatusText(state));
  OpenCapture(state);
  OpenFilingBatch(state);
  ResumeFiling(state);
  return StartOutcome::kFiling;
}

void FileCapture(RunState& state) {
  CapturedMessage message;
  while (!CaptureAtEnd(state)) {
    TakeMessageNumber(state);
    const CapturePoint pass_start = CaptureReadPoint(state);
    const ScanOutcome outcome = ScanPass(state, message);
    if (outcome == ScanOutcome::kMessageFound) {
      FileFoundMessage(state, message, pass_start);
    } else {
      RecordPassWithoutMessage(state, pass_start);
    }
    CommitWhenFull(state);
    if (outcome == ScanOutcome::kCaptureEnded) break;
  }
  RecordSetAsideAfterMark(state);
}

// Whether the capture file under its name is still the file read to its end:
// the collecting program may have added messages since, or put another file
// in its place.
bool CaptureUnchanged(RunState& state) {
  const std::optional<ReadFileIdentity>& read = state.scan.capture_identity;
  HostStat now;
  return read && state.files.Names().FileIdentity(state.command_line.capture_file_name, &now) &&
         now.device == read->device && now.inode == read->inode && now.size == read->size;
}

void DeleteCapture(RunState& state) {
  if (!state.files.Names().FileExists(state.command_line.capture_file_name,
                                      state.command_line.capture_file_name))
    return;
  state.failure.current_file_name = state.command_line.capture_file_name;
  // Only what is on stable storage may replace the capture file.
  state.files.MakeWrittenDurable();
  // A changed capture file stays for the next run, which files it again.
  if (!CaptureUnchanged(state)) RaiseFailure(kPathFileAccessError);
  state.files.DeleteFiles(state.command_line.capture_file_name);
  // The deletion is on stable storage before the journal that would file
  // the capture again goes.
  state.failure.current_file_name = state.progress_record_name;
  if (state.progress.IsOpen()) state.files.MakeWrittenDurable();
}

// Once per run, for a batch job's log: the reject file holds what went into
// no message file.
void NoteSetAside(RunState& state) {
  if (!state.scan.set_aside_any) return;
  state.host.console.CopyNote("text of " + state.command_line.capture_file_name + " set aside in " +
                              state.command_line.reject_file_name);
}

// The report is written before the capture file goes: a run that ends
// between the two leaves the capture file to a run that reports nothing twice.
void FinishRun(RunState& state) {
  state.files.CloseAll();
  CloseFilingBatch(state);
  ReportFiledMessages(state);
  DeleteCapture(state);
  RemoveProgressRecord(state);
  ShowStatus(state, FinalStatusText(state));
  RestoreCursor(state);
  NoteSetAside(state);
}

int EndByFailure(RunState& state, int code) {
  if (!state.failure.error_trap_armed) return EndWithoutTrap(state, code);
  EndBatchAfterFailure(state);
  return TrapFailure(state, code);
}

// The host's directories are the run's own: the next run finds them anew.
class RunDirectories {
 public:
  explicit RunDirectories(HostFiles& files) : files_(files) {}
  ~RunDirectories() { files_.ForgetDirectories(); }
  RunDirectories(const RunDirectories&) = delete;
  RunDirectories& operator=(const RunDirectories&) = delete;

 private:
  HostFiles& files_;
};

}  // namespace

int RunVortane(Host& host, std::string_view command_line) {
  const RunDirectories directories(host.files);
  RunState state(host);
  try {
    switch (StartRun(state, command_line)) {
      case StartOutcome::kNothingToFile:
        return kExitNormal;
      case StartOutcome::kSetupEnded:
        return kExitSetupFileMissing;
      case StartOutcome::kStationBusy:
        return kExitStationBusy;
      case StartOutcome::kNoStationLock:
        return kExitEarlyFailure;
      case StartOutcome::kFiling:
        break;
    }
    FileCapture(state);
    FinishRun(state);
    return kExitNormal;
  } catch (const Failure& failure) {
    return EndByFailure(state, failure.code());
  } catch (const std::bad_alloc&) {
    return EndByFailure(state, kOutOfStringSpace);
  }
}

}  // namespace vortane
