#pragma once

#include <string>

namespace vortane {

// Makes path the process's working directory; gives 0 or the errno.
int EnterDirectory(const std::string& path);

}  // namespace vortane
