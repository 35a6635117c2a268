#pragma once

#include <string>

#include "platform/console.h"
#include "platform/screen_cursor.h"

namespace vortane {

// The console on a real terminal, driven by standard control sequences. It
// tracks the cursor itself with the screen model's arithmetic and asks the
// terminal only once, for the place the cursor had when the run began.
class TerminalConsole : public Console {
 public:
  // Standard output, asking the cursor position through /dev/tty.
  TerminalConsole();
  // Output to output_fd, the cursor position report asked and read on
  // query_fd; neither is closed here.
  TerminalConsole(int output_fd, int query_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  int Rows() const override { return cursor_.Rows(); }
  int Columns() const override { return cursor_.Columns(); }
  // A terminal that does not answer in time counts as having the cursor on
  // its last row, column 1: the text area then moves up one line and no
  // text of the user's is overwritten.
  CursorPlace ReadCursor() override;
  bool CursorInFirstColumn() const override {
    return cursor_.Place().column == 1 && !cursor_.PastEnd();
  }
  void PlaceCursor(int row, int column) override;
  void WriteConsole(const std::string& text, bool line_end) override;
  void ClearScreen() override;
  void SoundBell() override;

 private:
  TerminalConsole(int output_fd, int query_fd, bool own_query_fd);
  CursorPlace AskCursorPosition();
  // Sequences that move the text area up one line, leaving the last row.
  void AppendScroll(std::string& out);
  void AppendPlacement(std::string& out) const;
  void AppendMoveUpIfDue(std::string& out);
  void Send(const std::string& out);

  int output_fd_;
  int query_fd_;
  bool own_query_fd_;
  ScreenCursor cursor_;
  bool cursor_known_ = false;
  bool scroll_region_in_output_ = false;
};

}  // namespace vortane
