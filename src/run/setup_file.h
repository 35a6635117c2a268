#pragma once

#include "run/run_state.h"

namespace vortane {

enum class SetupOutcome { kRead, kMissing };

// Reads HALDREN.CFG: station call, message directory, message limit. When the
// file is missing it sounds the bell, shows its message and gives kMissing.
SetupOutcome ReadSetupFile(RunState& state);

}  // namespace vortane
