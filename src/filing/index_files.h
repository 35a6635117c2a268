#pragma once

#include <string>

#include "state/run_state.h"

namespace vortane {

std::string BuildIndexLine(const std::string& number_extension, const std::string& sender_call,
                           const std::string& subject_line);
// Records the line in <message directory><area><hundreds digit>.IDX.
// The full name of the index file of the line's hundred.
const std::string& IndexFileName(RunState& state, const std::string& index_line);
void RecordIndexLine(RunState& state, const std::string& index_line);
// Whether the last line of the index file of the line's hundred is that line.
bool IndexFileEndsWith(RunState& state, const std::string& index_line);

}  // namespace vortane
