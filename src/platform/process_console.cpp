#include "platform/process_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/plain_console.h"
#include "platform/standard_error.h"
#include "platform/terminal_console.h"

namespace vortane {
namespace {

bool ErrorsGoWithOutput() {
  struct stat output {};
  struct stat errors {};
  return fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &errors) == 0 &&
         output.st_dev == errors.st_dev && output.st_ino == errors.st_ino;
}

}  // namespace

// The failure copy goes to standard error also when that is where standard
// output goes (2>&1, the one pipe of a cron job, the journal): it is the
// line that names the failure's file; a copy that would only repeat the line
// before it is left out there.
std::unique_ptr<Console> MakeProcessConsole(bool quiet) {
  if (isatty(STDOUT_FILENO)) return std::make_unique<TerminalConsole>();
  PlainConsoleOptions options;
  options.output_to_journal = IsJournalStream(STDOUT_FILENO);
  options.errors_to_journal = IsJournalStream(STDERR_FILENO);
  options.quiet = quiet;
  options.errors_with_output = ErrorsGoWithOutput();
  return std::make_unique<PlainConsole>(STDOUT_FILENO, STDERR_FILENO, options);
}

}  // namespace vortane
