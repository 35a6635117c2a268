#pragma once

#include <memory>

#include "platform/console.h"

namespace vortane {

// The console of this process: the terminal when standard output is one,
// plain lines otherwise.
std::unique_ptr<Console> MakeProcessConsole();

}  // namespace vortane
