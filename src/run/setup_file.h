#pragma once

#include <string>
#include <vector>

#include "state/run_state.h"
#include "textio/station_files.h"

namespace vortane {

inline constexpr const char* kSetupFileName = "HALDREN.CFG";

enum class SetupOutcome { kRead, kMissing, kNoAreaEntry };

// Reads HALDREN.CFG: station call, message directory, message limit. When the
// file is missing, or has no entry for the area, it sounds the bell, shows
// its message and gives kMissing or kNoAreaEntry.
SetupOutcome ReadSetupFile(RunState& state);
// The message limit of an area's limit line: the one rule for the run and
// the check.
int MessageLimitOf(const std::string& limit_line);
// Every area of HALDREN.CFG with its message directory, as far as its form
// lets it be read; nothing is shown, and only the host's refusals raise.
std::vector<SetupArea> SetupAreas(RunState& state);

}  // namespace vortane
