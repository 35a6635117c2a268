/*
 * Changes the working directory, from which relative paths are then resolved.
 */
#include "platform/working_directory.h"

#include <unistd.h>

#include <cerrno>

namespace vortane {

int EnterDirectory(const std::string& path) { return chdir(path.c_str()) == 0 ? 0 : errno; }

}  // namespace vortane
