#pragma once

#include <string>

namespace vortane {

struct CursorPlace {
  int row = 1;
  int column = 1;
};

// The text console: rows 1..Rows(), columns 1..Columns(); the last row lies
// below the scrolling text area. Callers check ranges before PlaceCursor.
class Console {
 public:
  virtual ~Console() = default;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  // Where the cursor stood when the run began, within the text area.
  virtual CursorPlace ReadCursor() = 0;
  virtual void PlaceCursor(int row, int column) = 0;
  virtual void WriteConsole(const std::string& text, bool line_end) = 0;
  virtual void ClearScreen() = 0;
  virtual void SoundBell() = 0;
  // Whether the next character written goes to column 1 of its row.
  virtual bool CursorInFirstColumn() const { return true; }
  // A failure message, once more where a batch job's errors are read; a
  // terminal has already shown it.
  virtual void CopyFailure(const std::string& /*text*/) {}
  // A note for whoever reads a batch job's errors; a terminal shows none.
  virtual void CopyNote(const std::string& /*text*/) {}
  // The next line written is a failure's, for a log that ranks its lines.
  virtual void MarkFailureLine() {}
};

}  // namespace vortane
