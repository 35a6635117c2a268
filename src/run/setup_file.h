#pragma once

#include "state/run_state.h"

namespace vortane {

enum class SetupOutcome { kRead, kMissing, kNoAreaEntry };

// Reads HALDREN.CFG: station call, message directory, message limit. When the
// file is missing, or has no entry for the area, it sounds the bell, shows
// its message and gives kMissing or kNoAreaEntry.
SetupOutcome ReadSetupFile(RunState& state);

}  // namespace vortane
