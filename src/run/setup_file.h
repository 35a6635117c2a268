#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/run_state.h"
#include "textio/station_files.h"

namespace vortane {

enum class SetupOutcome { kRead, kMissing, kNoAreaEntry };

// Reads HALDREN.CFG: station call, message directory, message limit. When the
// file is missing, or has no entry for the area, it sounds the bell, shows
// its message and gives kMissing or kNoAreaEntry.
SetupOutcome ReadSetupFile(RunState& state);
// The message limit of an area's limit line: the one rule for the run and
// the check.
int MessageLimitOf(const std::string& limit_line);

// An area as a run reads the area lines of HALDREN.CFG (the lines after the
// five of the header): every line whose key is the area's adds its directory,
// and the line after it is the area's limit line. The run, the recovery of
// what an ended run left and the check all read an area so. A matching line
// without a space raises 5 and one that is the last line 62, as in a run.
struct AreaSetup {
  bool found = false;
  std::string message_directory;
  std::string limit_line;  // the last one read
};
AreaSetup AreaSetupOf(const std::vector<std::string>& area_lines, std::string_view key);
// Every area of HALDREN.CFG with its message directory, as far as its form
// lets it be read; nothing is shown, and only the host's refusals raise.
std::vector<SetupArea> SetupAreas(RunState& state);

}  // namespace vortane
