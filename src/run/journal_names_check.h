#pragma once

#include "platform/host_files.h"
#include "run/station_check.h"

namespace vortane {

// Finds each journal of the station directory (the working directory) that
// has a second name: a copy of the station made with hard links shares it,
// so what a run appends to it goes on in the copy, and the copy's runs
// append to it.
void CheckJournalNames(HostFiles& host, StationCheck& check);

}  // namespace vortane
