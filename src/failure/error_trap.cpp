#include "failure/error_trap.h"

#include <new>
#include <string>
#include <utility>

#include "base/failure.h"
#include "failure/error_log.h"
#include "failure/message_table.h"
#include "state/console.h"
#include "textio/values.h"

namespace vortane {
namespace {

// The failure on a cleared screen from row 12, column 12, kept in the state
// for the error log. A failure of the log itself is not copied: the line of
// ReportLostEntry says it. The file named is always the one of the failure
// the trap took: the log step names none.
void ShowFailure(RunState& state, ErrorCode code, const std::string& file) {
  state.failure.error_message = MessageForCode(code, file);
  ClearScreen(state);
  PlaceCursor(state, 12, 12);
  WriteConsole(state, "Execution Error #", false);
  WriteConsole(state, PrintedNumber(CodeNumber(code)), false);
  WriteConsole(state, " ", false);
  WriteConsole(state, state.failure.error_message, true);
  if (!state.failure.error_log_under_way) {
    // A batch job's mail names the file too, as the log entry does.
    std::string copy =
        "Execution Error #" + PrintedNumber(CodeNumber(code)) + " " + state.failure.error_message;
    if (code != kFileNotFound && !file.empty()) copy += ", last file opened " + file;
    CopyFailureMessage(state, copy);
  }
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
std::string EarlyFailureCopy(const RunState& state, ErrorCode code, const std::string& message) {
  if (state.failure.error_trap_armed || code != kBadFileName) return message;
  return message + ": the area word " + state.command_line.area + " forms no valid file name (" +
         state.command_line.capture_file_name + ")";
}

}  // namespace

void ArmErrorTrap(RunState& state) { state.failure.error_trap_armed = true; }

int EndWithoutTrap(RunState& state, const Failure& failure) {
  try {
    // The message stands on a line of its own.
    if (!state.host.console.CursorInFirstColumn()) WriteConsole(state, "", true);
    const std::string message = MessageForCode(failure.code(), failure.file());
    WriteConsole(state, message, true);
    CopyFailureMessage(state, EarlyFailureCopy(state, failure.code(), message));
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
  for (;;) {
    try {
      ShowFailure(state, code, file);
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
