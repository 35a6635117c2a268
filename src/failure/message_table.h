#pragma once

#include <string>

namespace vortane {

// The message text of a failure code; 53 names the current file; a code
// without a row gives "".
std::string MessageForCode(int code, const std::string& current_file_name);

}  // namespace vortane
