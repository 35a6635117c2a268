#pragma once

#include <string>

#include "platform/console.h"

namespace vortane {

// The console when standard output is not a terminal: no control sequences
// and no bell. Each status text and each console message comes out as one
// plain line, trailing spaces removed, so a batch job leaves a readable log.
// Failure messages are copied to error_fd, unless it is -1.
class PlainConsole : public Console {
 public:
  explicit PlainConsole(int output_fd = 1, int error_fd = -1);
  ~PlainConsole() override;
  PlainConsole(const PlainConsole&) = delete;
  PlainConsole& operator=(const PlainConsole&) = delete;

  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  CursorPlace ReadCursor() override { return {1, 1}; }
  // Placing and clearing end the text written so far as a line.
  void PlaceCursor(int row, int column) override;
  void WriteConsole(const std::string& text, bool line_end) override;
  void ClearScreen() override;
  void SoundBell() override {}
  bool CursorInFirstColumn() const override { return !has_pending_; }
  void CopyFailure(const std::string& text) override;

  // Writes out the pending text as a line, if there is any.
  void Flush();

 private:
  void WriteLine();

  int output_fd_;
  int error_fd_;
  std::string pending_;
  bool has_pending_ = false;
};

}  // namespace vortane
