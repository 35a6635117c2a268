#pragma once

#include <string>

#include "run/run_state.h"

namespace vortane {

void AddReportLine(RunState& state, const std::string& index_line);
// Writes the report message when at least one message was filed.
void WriteReportFile(RunState& state);

}  // namespace vortane
