#pragma once

#include <string>

#include "state/run_state.h"
#include "textio/station_files.h"

namespace vortane {

// The counter file of the run's area.
std::string CounterFileName(const RunState& state);
// Reads the counter file LAST<area> and writes the next number to it; sets
// the message number and the number extension. The new text is put in place
// by KeepMessageNumber, once the pass is done: a pass that fails before gives
// its number back, and the counter file stays as it was.
void TakeMessageNumber(RunState& state);
void KeepMessageNumber(RunState& state);
// "." and the last three characters of "000" + the number text.
std::string NumberExtension(float message_number);

}  // namespace vortane
