#pragma once

#include "base/failure.h"
#include "state/run_state.h"

namespace vortane {

void ArmErrorTrap(RunState& state);
// Handles a failure that reached the armed trap: shows it, writes the error
// log, restores the cursor. Gives the exit status of the run.
int TrapFailure(RunState& state, const Failure& failure);
// A failure the trap does not take (raised before it is armed, or inside
// its own steps): the message on a line of its own, on a terminal the
// prompt and one key. Gives the exit status of the early failure end.
int EndWithoutTrap(RunState& state, const Failure& failure);

}  // namespace vortane
