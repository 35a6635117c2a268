#pragma once

#include <string>
#include <string_view>

#include "state/run_state.h"

namespace vortane {

// The command-line text from what the system passed: leading spaces removed,
// a..z upper-cased, cut at the first CR or NUL.
std::string CommandLineText(std::string_view raw);
// Sets the command-line text, the report option, the area, the capture and
// report file names.
void ReadCommandLine(RunState& state, std::string_view raw);
// " /O " or " / O " first found beyond position 5.
bool ReportOptionGiven(std::string_view command_line_text);

}  // namespace vortane
