#include "platform/plain_console.h"

#include "platform/terminal_modes.h"

namespace vortane {

PlainConsole::PlainConsole(int output_fd, int error_fd, PlainConsoleOptions options)
    : output_fd_(output_fd), error_fd_(error_fd), options_(options) {}

PlainConsole::~PlainConsole() {
  Flush();
  if (options_.quiet && !held_line_.empty() && !failure_copied_) {
    WriteAllBytes(output_fd_, held_line_);
  }
}

void PlainConsole::PlaceCursor(int, int) { Flush(); }

void PlainConsole::WriteConsole(const std::string& text, bool line_end) {
  pending_ += text;
  if (!text.empty()) has_pending_ = true;
  if (line_end) WriteLine();
}

void PlainConsole::ClearScreen() { Flush(); }

void PlainConsole::CopyFailure(const std::string& text) {
  if (error_fd_ < 0) return;
  const std::size_t kept = text.find_last_not_of(' ');
  const std::string copied = text.substr(0, kept == std::string::npos ? 0 : kept + 1);
  if (options_.errors_with_output && !options_.errors_to_journal && copied == last_line_) return;
  failure_copied_ = true;
  WriteAllBytes(error_fd_,
                std::string(options_.errors_to_journal ? "<3>" : "") + "vortane: " + copied + "\n");
}

void PlainConsole::CopyNote(const std::string& text) {
  if (error_fd_ < 0) return;
  WriteAllBytes(error_fd_,
                std::string(options_.errors_to_journal ? "<4>" : "") + "vortane: " + text + "\n");
}

void PlainConsole::Flush() {
  if (has_pending_) WriteLine();
}

void PlainConsole::WriteLine() {
  const std::size_t kept = pending_.find_last_not_of(' ');
  pending_.erase(kept == std::string::npos ? 0 : kept + 1);
  pending_ += '\n';
  WriteOut(pending_);
  pending_.clear();
  has_pending_ = false;
}

void PlainConsole::WriteOut(const std::string& line) {
  last_line_ = line.substr(0, line.size() - 1);
  const std::string prefixed = options_.output_to_journal ? "<6>" + line : line;
  if (options_.quiet) {
    held_line_ = prefixed;
  } else {
    WriteAllBytes(output_fd_, prefixed);
  }
}

}  // namespace vortane
