#pragma once

#include <string>

namespace vortane {

// Standard error: lines for whoever started the run, apart from the console.
class StandardError {
 public:
  virtual ~StandardError() = default;
  virtual void WriteLine(const std::string& line) = 0;
};

// The process's own standard error; its lines are failures.
class ProcessStandardError : public StandardError {
 public:
  void WriteLine(const std::string& line) override;
  static ProcessStandardError& Instance();
};

// Syslog priorities that the journal reads from a line's "<n>" prefix.
inline constexpr int kPriorityFailure = 3;
inline constexpr int kPriorityWarning = 4;
inline constexpr int kPriorityProgress = 6;

// Whether the descriptor is the stream systemd connected to the journal
// (JOURNAL_STREAM names its device and inode).
bool IsJournalStream(int fd);
// One line on standard error, with its priority when that is the journal.
void WriteErrorLine(const std::string& line, int priority = kPriorityFailure);

}  // namespace vortane
