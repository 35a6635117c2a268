#include "run/station_wait.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "state/console.h"

namespace vortane {
namespace {

// Back where the run found the cursor, as the normal end puts it: the
// waiting text stays on the status line while the run waits.
void PutCursorBack(RunState& state) {
  PlaceCursor(state, state.saved_cursor.row == 24 ? 25 : state.saved_cursor.row,
              state.saved_cursor.column);
}

// For the operator: the host's spelling of the working directory.
std::string StationDirectory(RunState& state) {
  std::string directory;
  if (state.host.files.WorkingDirectory(&directory) != 0) directory = ".";
  return directory;
}

void ShowRefusal(RunState& state, const std::string& problem) {
  const std::string message = "*** Vortane ERROR *** " + problem;
  WriteConsole(state, message, true);
  CopyFailureMessage(state, message);
}

}  // namespace

StationOutcome LockStation(RunState& state) {
  int result = state.host.station_lock.Take();
  if (result == 0) return StationOutcome::kLocked;
  const std::string directory = StationDirectory(state);
  if (result == -EWOULDBLOCK) {
    ShowStatus(state,
               "SRV>:Vortane " + state.version_text + " waiting for another run in " + directory);
    PutCursorBack(state);
    result = state.host.station_lock.AwaitRelease(kStationWaitSeconds);
    if (result == 0) return StationOutcome::kLocked;
    if (result == -EWOULDBLOCK) {
      SoundBell(state);
      ShowRefusal(state, "Another run is still busy in " + directory + " after " +
                             std::to_string(kStationWaitSeconds) + " seconds, nothing done");
      return StationOutcome::kBusy;
    }
  }
  ShowRefusal(state, "Can't lock the station " + directory + " (" + std::strerror(-result) +
                         "), nothing done");
  return StationOutcome::kUnavailable;
}

}  // namespace vortane
