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
// ReportLostEntry says it.
void ShowFailure(RunState& state, int code) {
  state.failure.error_message = MessageForCode(code, state.failure.current_file_name);
  ClearScreen(state);
  PlaceCursor(state, 12, 12);
  WriteConsole(state, "Execution Error #", false);
  WriteConsole(state, PrintedNumber(code), false);
  WriteConsole(state, " ", false);
  WriteConsole(state, state.failure.error_message, true);
  if (!state.failure.error_log_under_way) {
    // A batch job's mail names the file too, as the log entry does.
    std::string copy =
        "Execution Error #" + PrintedNumber(code) + " " + state.failure.error_message;
    if (code != kFileNotFound && !state.failure.current_file_name.empty())
      copy += ", last file opened " + state.failure.current_file_name;
    CopyFailureMessage(state, copy);
  }
  state.failure.error_code = code;
}

// The failure whose entry ERROR.LOG could not take; its file is still the
// current file name, which the log step leaves as it is.
struct LostEntry {
  int code = 0;
  std::string message;
};

// Standard error is then the one trace of the failure and of its file.
void ReportLostEntry(RunState& state, const LostEntry& lost) {
  std::string line = "vortane: Execution error #" + NumberText(lost.code) + "  " + lost.message;
  if (!state.failure.current_file_name.empty())
    line += ", last file opened " + state.failure.current_file_name;
  line += "; ERROR.LOG could not be written: Execution error #" +
          NumberText(state.failure.error_code) + "  " + state.failure.error_message;
  state.host.standard_error.WriteLine(line);
}

// Before the trap is armed a bad file name can only be the capture file's,
// formed from the area word: the copy for a batch job's errors names both.
std::string EarlyFailureCopy(const RunState& state, int code, const std::string& message) {
  if (state.failure.error_trap_armed || code != kBadFileName) return message;
  return message + ": the area word " + state.command_line.area + " forms no valid file name (" +
         state.command_line.capture_file_name + ")";
}

}  // namespace

void ArmErrorTrap(RunState& state) { state.failure.error_trap_armed = true; }

int EndWithoutTrap(RunState& state, int code) {
  try {
    // The message stands on a line of its own.
    if (!state.host.console.CursorInFirstColumn()) WriteConsole(state, "", true);
    const std::string message = MessageForCode(code, state.failure.current_file_name);
    WriteConsole(state, message, true);
    CopyFailureMessage(state, EarlyFailureCopy(state, code, message));
    if (state.host.key_wait.Interactive()) {
      WriteConsole(state, "Hit any key to return to system", true);
      state.host.key_wait.WaitForKey();
    }
  } catch (...) {
    // Nothing more can be shown.
  }
  return kExitEarlyFailure;
}

int TrapFailure(RunState& state, int code) {
  int failure_code = code;
  LostEntry lost;
  for (;;) {
    try {
      ShowFailure(state, failure_code);
    } catch (const Failure& failure) {
      return EndWithoutTrap(state, failure.code());
    } catch (const std::bad_alloc&) {
      return EndWithoutTrap(state, kOutOfStringSpace);
    }
    // A failure of the log step itself is shown, but never logged: the
    // run's entry is missing rather than written twice.
    if (state.failure.error_log_under_way) break;
    try {
      WriteErrorLog(state);
      return kExitError;
    } catch (const Failure& failure) {
      failure_code = failure.code();
    } catch (const std::bad_alloc&) {
      failure_code = kOutOfStringSpace;
    }
    lost.code = state.failure.error_code;
    lost.message = std::move(state.failure.error_message);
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
