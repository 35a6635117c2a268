/*
 * Builds the header block of a captured message, its header lines cut to fit the text limit, and
 * writes block and body as one file.
 */
#pragma once

#include <string>

#include "filing/capture_scanner.h"
#include "state/run_state.h"

namespace vortane {

std::string BuildHeaderBlock(const CapturedMessage& message, const std::string& area,
                             const std::string& number_extension);
// Writes <message directory><area><number extension>.
void WriteMessageFile(RunState& state, const std::string& header_block,
                      const std::string& body_text);

}  // namespace vortane
