#pragma once

#include <string>

#include "state/run_state.h"

namespace vortane {

// Reads and rewrites the counter file LAST<area>; sets the message number,
// the number extension and the current file name.
// "LAST" and the area word.
std::string CounterFileName(const RunState& state);
void TakeMessageNumber(RunState& state);
// "." and the last three characters of "000" + the number text.
std::string NumberExtension(float message_number);

}  // namespace vortane
