#pragma once

#include <string>

#include "base/failure.h"

namespace vortane {

// The message text of a failure code; 53 names the failing file; a code
// without a row gives "".
std::string MessageForCode(ErrorCode code, const std::string& file);

}  // namespace vortane
