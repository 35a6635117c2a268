#include "platform/plain_console.h"

#include "platform/terminal_modes.h"

namespace vortane {

PlainConsole::PlainConsole(int output_fd, int error_fd)
    : output_fd_(output_fd), error_fd_(error_fd) {}

PlainConsole::~PlainConsole() { Flush(); }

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
  WriteAllBytes(error_fd_,
                "vortane: " + text.substr(0, kept == std::string::npos ? 0 : kept + 1) + "\n");
}

void PlainConsole::Flush() {
  if (has_pending_) WriteLine();
}

void PlainConsole::WriteLine() {
  const std::size_t kept = pending_.find_last_not_of(' ');
  pending_.erase(kept == std::string::npos ? 0 : kept + 1);
  pending_ += '\n';
  WriteAllBytes(output_fd_, pending_);
  pending_.clear();
  has_pending_ = false;
}

}  // namespace vortane
