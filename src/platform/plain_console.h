#pragma once

#include <string>

#include "platform/console.h"

namespace vortane {

// The console when standard output is not a terminal: no control sequences
// and no bell. Each status text and each console message comes out as one
// plain line, trailing spaces removed, so a batch job leaves a readable log.
// Failure messages are copied to error_fd, unless it is -1. Status lines are
// held and written out together, about once per batch of messages: when as
// many as a batch are held, with a console message that ends its own line,
// before a failure copy and when the console goes.
struct PlainConsoleOptions {
  // Lines carry the journal's priority prefix: <6> on output (<3> for a
  // failure's line), <3> on errors.
  bool output_to_journal = false;
  bool errors_to_journal = false;
  // Only the last line of output is written, at the end, and none once a
  // failure has been copied to error_fd (the copy says it, with its file).
  bool quiet = false;
  // Standard error is where output goes (2>&1, a cron job's one pipe): a
  // copy is left out when it says no more than the line just written.
  bool errors_with_output = false;
};

class PlainConsole : public Console {
 public:
  explicit PlainConsole(int output_fd = 1, int error_fd = -1, PlainConsoleOptions options = {});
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
  void CopyNote(const std::string& text) override;
  void MarkFailureLine() override { failure_line_ = true; }

  // Ends the pending text as a line, if there is any.
  void Flush();
  // Writes out the lines held so far.
  void WriteHeldLines();

 private:
  void WriteLine();
  void WriteOut(const std::string& line);

  int output_fd_;
  int error_fd_;
  PlainConsoleOptions options_;
  std::string held_line_;  // quiet: the last line, written at the end
  bool failure_copied_ = false;
  bool failure_line_ = false;  // the next line out is a failure's
  std::string last_line_;      // the last line of output, as written
  std::string pending_;
  bool has_pending_ = false;
  std::string held_lines_;  // whole lines not written out yet
  int held_line_count_ = 0;
};

}  // namespace vortane
