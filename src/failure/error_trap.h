#pragma once

#include "run/run_state.h"

namespace vortane {

void ArmErrorTrap(RunState& state);
// Handles a failure that reached the armed trap: shows it, writes the error
// log, restores the cursor. Gives the exit status of the run.
int TrapFailure(RunState& state, int code);

}  // namespace vortane
