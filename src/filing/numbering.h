#pragma once

#include <string>
#include <string_view>

#include "state/run_state.h"
#include "textio/station_files.h"
#include "textio/text_files.h"

namespace vortane {

// The counter file of the run's area; made again only for another area.
const std::string& CounterFileName(RunState& state);
// Reads the counter file LAST<area> and writes the next number to it; sets
// the message number and the number extension. The new text is put in place
// by KeepMessageNumber, once the pass is done: a pass that fails before gives
// its number back, and the counter file stays as it was.
void TakeMessageNumber(RunState& state);
void KeepMessageNumber(RunState& state);
// The counter file's first line, which alone holds its number.
std::string ReadCounterLine(TextFiles& files, const std::string& counter_name, int channel);
// The number a pass gives out after the last one: one more, as the counter
// holds it, and 1 again past the message limit; raises 6 past what the
// counter holds.
float NumberAfter(double last_number, int message_limit);
// The number a pass gives out after the one the counter's first line holds.
float NumberAfterCounter(std::string_view first_line, int message_limit);
// "." and the last three characters of "000" + the number text.
std::string NumberExtension(float message_number);
// NumberExtension of the number whose NumberText is given, into a text kept.
void AssignNumberExtension(std::string& extension, std::string_view number_text);

}  // namespace vortane
