#pragma once

#include <string>

#include "state/run_state.h"

namespace vortane {

// Appends the entry of the failure the trap took to ERROR.LOG, naming the
// file of its failing step, and restores the cursor.
void WriteErrorLog(RunState& state, const std::string& failing_file);
// After WriteErrorLog failed: the run's entry is missing from ERROR.LOG, not
// written in part; the log stays as it was.
void DropErrorLogEntry(RunState& state);

}  // namespace vortane
