#pragma once

#include "state/run_state.h"

namespace vortane {

// The first thing a run does under the station's lock: what ended runs left
// in the station is finished or dropped from their journals, and every other
// file of the program's own pattern is removed. What could not be finished
// raises, and stays for the next run; a journal that could not be one this
// program wrote is named, with what to do, and raises 75.
void FinishLeftWork(RunState& state);

}  // namespace vortane
