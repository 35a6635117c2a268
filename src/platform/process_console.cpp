#include "platform/process_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"

namespace vortane {
namespace {

// Whether standard error is where standard output goes already (2>&1, or
// the one pipe of a cron job), so that a copy would say it twice.
bool ErrorsGoWithOutput() {
  struct stat output {};
  struct stat errors {};
  return fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &errors) == 0 &&
         output.st_dev == errors.st_dev && output.st_ino == errors.st_ino;
}

}  // namespace

std::unique_ptr<Console> MakeProcessConsole() {
  if (isatty(STDOUT_FILENO)) return std::make_unique<TerminalConsole>();
  return std::make_unique<PlainConsole>(STDOUT_FILENO, ErrorsGoWithOutput() ? -1 : STDERR_FILENO);
}

}  // namespace vortane
