#pragma once

#include "state/run_state.h"

namespace vortane {

enum class StationOutcome { kLocked, kBusy, kUnavailable };

// How long a run waits for another run to leave the station.
inline constexpr int kStationWaitSeconds = 60;

// Takes the station's lock for the rest of the run. A run that finds it held
// shows that it waits, and waits; a run that does not get it has shown its
// message and touched no file.
StationOutcome LockStation(RunState& state);

}  // namespace vortane
