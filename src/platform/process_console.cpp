#include "platform/process_console.h"

#include <unistd.h>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"

namespace vortane {

std::unique_ptr<Console> MakeProcessConsole() {
  if (isatty(STDOUT_FILENO)) return std::make_unique<TerminalConsole>();
  return std::make_unique<PlainConsole>(STDOUT_FILENO);
}

}  // namespace vortane
