#include "run/run_sequence.h"

#include <new>
#include <optional>
#include <string>

#include "base/failure.h"
#include "failure/error_trap.h"
#include "filing/capture_scanner.h"
#include "filing/index_files.h"
#include "filing/message_writer.h"
#include "filing/numbering.h"
#include "filing/reject_file.h"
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
  // A step that names no file fails naming the one named last before it.
  NamingFile(kSetupFileName, [&] {
    NameMessageDirectory(state);
    ShowStatus(state, StartStatusText(state));
  });
  NamingFile(state.command_line.capture_file_name, [&] {
    OpenCapture(state);
    OpenFilingBatch(state);
  });
  return StartOutcome::kFiling;
}

// One pass after its number is taken: the message found is filed, or the
// pass that found none is recorded.
ScanOutcome FilePass(RunState& state, CapturedMessage& message) {
  const CapturePoint pass_start = CaptureReadPoint(state);
  state.failure.reading_capture = true;
  const ScanOutcome outcome = ScanPass(state, message);
  state.failure.reading_capture = false;
  if (outcome == ScanOutcome::kMessageFound) {
    FileFoundMessage(state, message, pass_start);
  } else {
    RecordPassWithoutMessage(state, pass_start);
  }
  return outcome;
}

// The capture loop, after what earlier runs left is taken up. A step that
// names no file (a read of the capture file, the batch commit) fails naming
// the one named last before it: in a pass the counter file, then the index
// file of the message filed or the journal. Gives the file named last.
std::string FileCapture(RunState& state) {
  std::string named_last =
      NamingFile(state.command_line.capture_file_name, [&] { return ResumeFiling(state); });
  CapturedMessage message;
  while (!NamingFile(named_last, [&] { return CaptureAtEnd(state); })) {
    TakeMessageNumber(state);
    const ScanOutcome outcome =
        NamingFile(CounterFileName(state), [&] { return FilePass(state, message); });
    named_last = outcome == ScanOutcome::kMessageFound
                     ? IndexFileName(state, state.filing.number_extension)
                     : state.progress_record_name;
    NamingFile(named_last, [&] { CommitWhenFull(state); });
    if (outcome == ScanOutcome::kCaptureEnded) break;
  }
  const std::string set_aside_named =
      NamingFile(named_last, [&] { return RecordSetAsideAfterMark(state); });
  return set_aside_named.empty() ? named_last : set_aside_named;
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

// The existence test names no file; a capture file that is there is named
// from then on, and the journal once it is deleted.
void DeleteCapture(RunState& state) {
  const std::string& capture = state.command_line.capture_file_name;
  if (!state.files.Names().FileExists(capture, capture)) return;
  NamingFile(capture, [&] {
    // Only what is on stable storage may replace the capture file.
    state.files.MakeWrittenDurable();
    // A changed capture file stays for the next run, which files it again.
    if (!CaptureUnchanged(state)) RaiseFailure(kPathFileAccessError);
    state.files.DeleteFiles(capture);
  });
  // The deletion is on stable storage before the journal that would file
  // the capture again goes.
  NamingFile(state.progress_record_name, [&] {
    if (state.progress.IsOpen()) state.files.MakeWrittenDurable();
  });
}

// Once per run, for a batch job's log: the reject file holds what went into
// no message file.
void NoteSetAside(RunState& state) {
  const std::string note = SetAsideNote(state);
  if (!note.empty()) state.host.console.CopyNote(note);
}

// The report is written before the capture file goes: a run that ends
// between the two leaves the capture file to a run that reports nothing twice.
// Each step that names no file fails naming the one named last before it.
void FinishRun(RunState& state, const std::string& named_last) {
  const std::string report_named = NamingFile(named_last, [&] {
    state.files.CloseAll();
    return ReportFiledMessages(state);
  });
  NamingFile(report_named.empty() ? named_last : report_named, [&] { DeleteCapture(state); });
  RemoveProgressRecord(state);
  NamingFile(state.progress_record_name, [&] {
    ShowStatus(state, FinalStatusText(state));
    RestoreCursor(state);
    NoteSetAside(state);
  });
}

// The end of a failed run, where what its steps left open is ended: the
// batch before the trap takes the failure, and what a failing trap left open
// after it. Nothing is left for the run's records to end as they go.
int EndByFailure(RunState& state, const Failure& failure) {
  int status = kExitEarlyFailure;
  if (state.failure.error_trap_armed) {
    EndBatchAfterFailure(state);
    status = TrapFailure(state, failure);
    // A batch put in place before or at the failure holds its text in the
    // reject file.
    try {
      NoteSetAside(state);
    } catch (...) {
      // Memory for the note ran out: the reject file holds the text all the same.
    }
  } else {
    status = EndWithoutTrap(state, failure);
  }
  state.files.AbandonAll();
  return status;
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
    FinishRun(state, FileCapture(state));
    return kExitNormal;
  } catch (const Failure& failure) {
    return EndByFailure(state, failure);
  } catch (const std::bad_alloc&) {
    return EndByFailure(state, Failure(kOutOfStringSpace));
  }
}

}  // namespace vortane
