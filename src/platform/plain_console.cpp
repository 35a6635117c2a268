#include "platform/plain_console.h"

#include "platform/terminal_modes.h"

namespace vortane {
namespace {

// As many lines as a batch has messages: one write for a batch's status lines.
constexpr int kHeldLines = 64;
constexpr int kStatusRow = 24;

}  // namespace

PlainConsole::PlainConsole(int output_fd, int error_fd, PlainConsoleOptions options)
    : output_fd_(output_fd), error_fd_(error_fd), options_(options) {}

PlainConsole::~PlainConsole() {
  Flush();
  WriteHeldLines();
  if (options_.quiet && !held_line_.empty() && !failure_copied_) {
    WriteAllBytes(output_fd_, held_line_);
  }
}

// Every status line begins at row 24, column 1: a placement anywhere else
// leaves the status line as it stands (the run waits, or ends there), and
// what is held is written then.
void PlainConsole::PlaceCursor(int row, int column) {
  Flush();
  if (row != kStatusRow || column != 1) WriteHeldLines();
}

void PlainConsole::WriteConsole(const std::string& text, bool line_end) {
  pending_ += text;
  if (!text.empty()) has_pending_ = true;
  if (!line_end) return;
  WriteLine();
  // A console message is not held: a failure's other traces follow it.
  WriteHeldLines();
}

void PlainConsole::ClearScreen() { Flush(); }

void PlainConsole::CopyFailure(const std::string& text) {
  if (error_fd_ < 0) return;
  const std::size_t kept = text.find_last_not_of(' ');
  const std::string copied = text.substr(0, kept == std::string::npos ? 0 : kept + 1);
  if (options_.errors_with_output && !options_.errors_to_journal && copied == last_line_) return;
  failure_copied_ = true;
  // What the output shows comes before the copy, as when both are one stream.
  WriteHeldLines();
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
  last_line_.assign(line, 0, line.size() - 1);
  // Quiet: only the last line is kept, for the end.
  std::string& held = options_.quiet ? held_line_ : held_lines_;
  if (options_.quiet) held.clear();
  if (options_.output_to_journal) held += failure_line_ ? "<3>" : "<6>";
  failure_line_ = false;
  held += line;
  if (!options_.quiet && ++held_line_count_ >= kHeldLines) WriteHeldLines();
}

void PlainConsole::WriteHeldLines() {
  if (held_lines_.empty()) return;
  WriteAllBytes(output_fd_, held_lines_);
  held_lines_.clear();
  held_line_count_ = 0;
}

}  // namespace vortane
