#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/screen_cursor.h"

namespace vortane {

// A text screen held in memory, cell by cell: what the tests look at.
class ScreenModel : public Console {
 public:
  ScreenModel(int rows = 25, int columns = 80);

  int Rows() const override { return cursor_.Rows(); }
  int Columns() const override { return cursor_.Columns(); }
  CursorPlace ReadCursor() override;
  bool CursorInFirstColumn() const override {
    return cursor_.Place().column == 1 && !cursor_.PastEnd();
  }
  void PlaceCursor(int row, int column) override;
  void WriteConsole(const std::string& text, bool line_end) override;
  void ClearScreen() override;
  void SoundBell() override { ++bell_count_; }

  // Where the user left the cursor before the run.
  void SetCursor(int row, int column);
  // The row's cells from column 1; cut or padded with spaces to the width.
  void SetRowText(int row, std::string text);

  CursorPlace Cursor() const { return cursor_.Place(); }
  bool CursorPastEnd() const { return cursor_.PastEnd(); }
  // Always Columns() characters, spaces where nothing was written.
  std::string RowText(int row) const;
  int BellCount() const { return bell_count_; }

 private:
  void MoveUpIfDue();
  void ScrollTextArea();

  ScreenCursor cursor_;
  std::vector<std::string> cells_;  // cells_[row - 1][column - 1]
  int bell_count_ = 0;
};

}  // namespace vortane
