#pragma once

#include <memory>

#include "platform/console.h"

namespace vortane {

// The console of this process: the terminal when standard output is one,
// plain lines otherwise; quiet leaves out all but failures and the last line
// of a plain console.
std::unique_ptr<Console> MakeProcessConsole(bool quiet = false);

}  // namespace vortane
