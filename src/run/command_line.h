#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/run_state.h"

namespace vortane {

// The command-line text from what the system passed: leading spaces removed,
// a..z upper-cased, cut at the first CR or NUL.
std::string CommandLineText(std::string_view raw);
// The area word of a command-line text: what follows the first slash up to
// the second slash or the end, spaces left out; "" without one.
std::string AreaWordOf(std::string_view raw);
// Sets the command-line text, the report option, the area, the capture and
// report file names.
void ReadCommandLine(RunState& state, std::string_view raw);
// " /O " or " / O " first found beyond position 5.
bool ReportOptionGiven(std::string_view command_line_text);
// Hints for a command line that surely means something else than what it
// does (words without an area word, a /O that is not seen, an area word
// that runs over a space); what the run does is not changed by them.
std::vector<std::string> CommandLineHints(std::string_view raw);

}  // namespace vortane
