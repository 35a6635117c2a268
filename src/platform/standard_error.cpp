#include "platform/standard_error.h"

#include <unistd.h>

#include "platform/terminal_modes.h"

namespace vortane {

void ProcessStandardError::WriteLine(const std::string& line) {
  WriteAllBytes(STDERR_FILENO, line + "\n");
}

ProcessStandardError& ProcessStandardError::Instance() {
  static ProcessStandardError standard_error;
  return standard_error;
}

}  // namespace vortane
