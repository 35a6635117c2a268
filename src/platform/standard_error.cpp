/*
 * Writes single lines to the process's standard error, with a syslog priority in front when that
 * is the journal's stream.
 */
#include "platform/standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/terminal_modes.h"

namespace vortane {

void ProcessStandardError::WriteLine(const std::string& line) { WriteErrorLine(line); }

ProcessStandardError& ProcessStandardError::Instance() {
  static ProcessStandardError standard_error;
  return standard_error;
}

bool IsJournalStream(int fd) {
  const char* const named = std::getenv("JOURNAL_STREAM");
  if (named == nullptr) return false;
  struct stat stream {};
  if (fstat(fd, &stream) != 0) return false;
  // The variable stays set for programs that redirect the streams again.
  return std::string_view(named) ==
         std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino);
}

void WriteErrorLine(const std::string& line, int priority) {
  // Looked up once, at the first line written, so redirecting standard error afterwards does not
  // change the form of later lines.
  static const bool journal = IsJournalStream(STDERR_FILENO);
  const std::string prefix = journal ? "<" + std::to_string(priority) + ">" : "";
  // Joined first, so that prefix, text and line end are handed over together.
  WriteAllBytes(STDERR_FILENO, prefix + line + "\n");
}

}  // namespace vortane
