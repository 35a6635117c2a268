#include "failure/error_trap.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "failure/error_log.h"
#include "failure/message_table.h"
#include "state/console.h"
#include "textio/values.h"

namespace vortane {
namespace {

// A refused access that was another user's symbolic link: the failure names
// the file of its step, this names the link. Empty for any other failure.
std::string RefusedLinkNotice(RunState& state, ErrorCode code) {
  if (code != kPathFileAccessError) return {};
  const std::optional<RefusedLink> link = state.host.files.TakeRefusedLink();
  if (!link) return {};
  return link->path + " is a symbolic link of user " + std::to_string(link->owner) +
         ", not followed: a run as user " + std::to_string(state.host.files.RunUser()) +
         " follows only links of that user or of root";
}

void ShowNotice(RunState& state, const std::string& notice) {
  if (notice.empty()) return;
  WriteConsole(state, notice, true);
  CopyFailureMessage(state, notice);
}

// The failure on a cleared screen from row 12, column 12, kept in the state
// for the error log. A failure of the log itself is not copied: the line of
// ReportLostEntry says it. The file named is always the one of the failure
// the trap took: the log step names none.
void ShowFailure(RunState& state, ErrorCode code, const std::string& file,
                 const std::string& notice) {
  state.failure.error_message = MessageForCode(code, file);
  ClearScreen(state);
  PlaceCursor(state, 12, 12);
  state.host.console.MarkFailureLine();
  WriteConsole(state, "Execution Error #", false);
  WriteConsole(state, PrintedNumber(CodeNumber(code)), false);
  WriteConsole(state, " ", false);
  WriteConsole(state, state.failure.error_message, true);
  if (!state.failure.error_log_under_way) {
    // A batch job's mail names the file too, as the log entry does.
    std::string copy =
        "Execution Error #" + PrintedNumber(CodeNumber(code)) + " " + state.failure.error_message;
    if (code != kFileNotFound && !file.empty()) copy += ", last file opened " + file;
    // The log names the file the rules name; the copy also the one being read.
    const std::string& capture = state.command_line.capture_file_name;
    if (state.failure.reading_capture && !file.empty() && !SameText(file, capture)) {
      copy += ", while reading " + capture;
    }
    CopyFailureMessage(state, copy);
  }
  ShowNotice(state, notice);
  state.failure.error_code = code;
}

// The failure whose entry ERROR.LOG could not take.
struct LostEntry {
  ErrorCode code = ErrorCode::kNone;
  std::string message;
  std::string file;
};

// Standard error is then the one trace of the failure and of its file.
void ReportLostEntry(RunState& state, const LostEntry& lost) {
  std::string line =
      "vortane: Execution error #" + NumberText(CodeNumber(lost.code)) + "  " + lost.message;
  if (!lost.file.empty()) line += ", last file opened " + lost.file;
  line += "; ERROR.LOG could not be written: Execution error #" +
          NumberText(CodeNumber(state.failure.error_code)) + "  " + state.failure.error_message;
  state.host.standard_error.WriteLine(line);
}

// Before the trap is armed a bad file name can only be the capture file's,
// formed from the area word: the copy for a batch job's errors names both.
std::string EarlyFailureCopy(const RunState& state, const Failure& failure,
                             const std::string& message) {
  const ErrorCode code = failure.code();
  if (!state.failure.error_trap_armed && code == kBadFileName) {
    return message + ": the area word " + state.command_line.area + " forms no valid file name (" +
           state.command_line.capture_file_name + ")";
  }
  // A batch job's mail names the file, as the trap's copy does.
  if (code != kFileNotFound && !failure.file().empty()) {
    return message + ", last file opened " + failure.file();
  }
  return message;
}

}  // namespace

void ArmErrorTrap(RunState& state) { state.failure.error_trap_armed = true; }

int EndWithoutTrap(RunState& state, const Failure& failure) {
  try {
    // The message stands on a line of its own.
    if (!state.host.console.CursorInFirstColumn()) WriteConsole(state, "", true);
    const std::string message = MessageForCode(failure.code(), failure.file());
    state.host.console.MarkFailureLine();
    WriteConsole(state, message, true);
    CopyFailureMessage(state, EarlyFailureCopy(state, failure, message));
    ShowNotice(state, RefusedLinkNotice(state, failure.code()));
    if (state.host.key_wait.Interactive()) {
      WriteConsole(state, "Hit any key to return to system", true);
      state.host.key_wait.WaitForKey();
    }
  } catch (...) {
    // Nothing more can be shown.
  }
  return kExitEarlyFailure;
}

int TrapFailure(RunState& state, const Failure& failure) {
  const std::string& file = failure.file();
  ErrorCode code = failure.code();
  LostEntry lost;
  std::string notice;
  for (;;) {
    try {
      if (notice.empty()) notice = RefusedLinkNotice(state, code);
      ShowFailure(state, code, file, notice);
    } catch (const Failure& shown) {
      return EndWithoutTrap(state, Failure(shown.code(), file));
    } catch (const std::bad_alloc&) {
      return EndWithoutTrap(state, Failure(kOutOfStringSpace, file));
    }
    // A failure of the log step itself is shown, but never logged: the
    // run's entry is missing rather than written twice.
    if (state.failure.error_log_under_way) break;
    try {
      WriteErrorLog(state, file);
      return kExitError;
    } catch (const Failure& logged) {
      code = logged.code();
    } catch (const std::bad_alloc&) {
      code = kOutOfStringSpace;
    }
    DropErrorLogEntry(state);
    lost.code = state.failure.error_code;
    lost.message = std::move(state.failure.error_message);
    lost.file = file;
  }
  try {
    ReportLostEntry(state, lost);
  } catch (...) {
    // Memory for the line ran out: the screen has said what it could.
  }
  try {
    RestoreCursor(state);
  } catch (...) {
    // The cursor stays below the message.
  }
  return kExitError;
}

}  // namespace vortane
