#pragma once

#include "state/run_state.h"

namespace vortane {

// Appends the failure's entry to ERROR.LOG and restores the cursor.
void WriteErrorLog(RunState& state);

}  // namespace vortane
