#pragma once

#include <vector>

#include "platform/host_files.h"
#include "state/run_state.h"
#include "store/station_recovery.h"
#include "textio/station_files.h"
#include "textio/text_files.h"

namespace vortane {

// The first thing a run does under the station's lock: what ended runs left
// in the station is finished or dropped from their journals, and every other
// file of the program's own pattern is removed. What could not be finished
// raises, and stays for the next run; a journal that could not be one this
// program wrote is named, with what to do, and raises 75.
void FinishLeftWork(RunState& state);

// The recovery of the station over the channels' names: the areas the setup
// file gives say which directories and files a journal may name.
void RecoverStationOfAreas(HostFiles& host, TextFiles& files, const std::vector<SetupArea>& areas,
                           RecoveryOutcome& outcome);

}  // namespace vortane
