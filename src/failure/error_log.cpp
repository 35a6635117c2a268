/*
 * Writes one failure entry to the error log through the run's own file layer. Open files are
 * abandoned first, then the entry is appended line by line and closed. A failure on the way leaves
 * through the caller, TrapFailure, which then calls DropErrorLogEntry.
 */
#include "failure/error_log.h"

#include <cstddef>
#include <string>

#include "state/console.h"
#include "textio/station_files.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::size_t kEntryEndLength = 66;

}  // namespace

void WriteErrorLog(RunState& state, const std::string& failing_file) {
  // Set before anything can fail: the trap reads this flag to show a failure of the log step
  // without trying to log it again.
  state.failure.error_log_under_way = true;
  // Files being replaced keep their old content; appended ones are written
  // out as far as they go.
  state.files.AbandonAll();
  SoundBell(state);
  state.files.OpenText(kErrorLogName, kErrorLogChannel, OpenMode::kAppend);
  state.files.WriteLine(kErrorLogChannel,
                        JoinText({"*** Vortane *** Execution error #",
                                  NumberText(CodeNumber(state.failure.error_code))}));
  state.files.WriteZoned(kErrorLogChannel, DateText(state.host.clock));
  state.files.WriteLine(kErrorLogChannel, TimeText(state.host.clock));
  state.files.WriteLine(kErrorLogChannel, state.failure.error_message);
  // A failure that names no file gets no such line.
  if (CompareText(failing_file, "") == Comparison::kGreater) {
    state.files.WriteLine(kErrorLogChannel, JoinText({"Last file opened ", failing_file}));
  }
  state.files.WriteLine(kErrorLogChannel, std::string(kEntryEndLength, '-'));
  state.files.CloseAll();
  RestoreCursor(state);
}

void DropErrorLogEntry(RunState& state) { state.files.DropChannel(kErrorLogChannel); }

}  // namespace vortane
