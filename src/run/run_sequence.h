#pragma once

#include <string_view>

#include "platform/host.h"

namespace vortane {

// One whole run; gives the process exit status.
int RunVortane(Host& host, std::string_view command_line);

}  // namespace vortane
