#include "run/left_work.h"

#include "base/failure.h"
#include "run/setup_file.h"
#include "state/console.h"
#include "textio/station_recovery.h"

namespace vortane {

void FinishLeftWork(RunState& state) {
  const std::vector<SetupArea> areas = SetupAreas(state);
  RecoveryOutcome outcome;
  RecoverStation(state.host.files, state.files, areas, outcome);
  // The copy for a batch job gets the program's name from the console.
  for (const std::string& notice : outcome.notices) {
    WriteConsole(state, "vortane: " + notice, true);
    CopyFailureMessage(state, notice);
  }
  if (!outcome.refused_name.empty()) {
    const std::string message =
        outcome.refused_name + " is no journal of this program (" + outcome.refused_reason +
        "); nothing was done. Remove " +
        (outcome.remove_name == outcome.refused_name ? std::string("it") : outcome.remove_name) +
        ", and the next run files as usual.";
    WriteConsole(state, "vortane: " + message, true);
    CopyFailureMessage(state, message);
    RaiseFailure(kPathFileAccessError, outcome.refused_name);
  }
}

}  // namespace vortane
