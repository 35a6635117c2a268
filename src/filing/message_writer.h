#pragma once

#include <string>
#include <string_view>

#include "filing/capture_scanner.h"
#include "state/run_state.h"

namespace vortane {

// The header block of the message file, made over the text given, which
// keeps its room.
void ComposeHeaderBlock(std::string& block, const CapturedMessage& message, std::string_view area,
                        std::string_view number_extension);
std::string BuildHeaderBlock(const CapturedMessage& message, const std::string& area,
                             const std::string& number_extension);
// Writes <message directory><area><number extension>.
void WriteMessageFile(RunState& state, const std::string& header_block,
                      const std::string& body_text);

}  // namespace vortane
