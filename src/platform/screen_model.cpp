/*
 * Holds a text screen as one string per row and changes it by the moves that ScreenCursor reports.
 * Placing, writing and clearing call MoveUpIfDue first, which carries out the scroll that an
 * earlier ReadCursor may have armed. SetCursor and SetRowText prepare a screen without using up
 * that scroll.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <utility>

namespace vortane {

// The cells are sized from the cursor, not the arguments, because the cursor raises sizes that are
// too small: 1 by 0 becomes 2 by 1. So cursor_ has to stay declared before cells_.
ScreenModel::ScreenModel(int rows, int columns)
    : cursor_(rows, columns),
      cells_(static_cast<std::size_t>(cursor_.Rows()),
             std::string(static_cast<std::size_t>(cursor_.Columns()), ' ')) {}

CursorPlace ScreenModel::ReadCursor() { return cursor_.Report(); }

void ScreenModel::PlaceCursor(int row, int column) {
  MoveUpIfDue();
  cursor_.MoveTo(row, column);
}

void ScreenModel::WriteConsole(const std::string& text, bool line_end) {
  MoveUpIfDue();
  WriteOnScreen(
      cursor_, text, line_end,
      [this](CursorPlace place, char byte) {
        cells_[static_cast<std::size_t>(place.row - 1)]
              [static_cast<std::size_t>(place.column - 1)] = byte;
      },
      [this](ScreenCursor::Move move) {
        if (move == ScreenCursor::Move::kScroll) ScrollTextArea();
      });
}

void ScreenModel::ClearScreen() {
  MoveUpIfDue();
  for (auto& row : cells_) row.assign(row.size(), ' ');
  cursor_.MoveTo(1, 1);
}

void ScreenModel::SetCursor(int row, int column) { cursor_.MoveTo(row, column); }

void ScreenModel::SetRowText(int row, std::string text) {
  if (row < 1 || row > Rows()) return;
  text.resize(static_cast<std::size_t>(Columns()), ' ');
  cells_[static_cast<std::size_t>(row - 1)] = std::move(text);
}

std::string ScreenModel::RowText(int row) const {
  if (row < 1 || row > Rows()) return std::string(static_cast<std::size_t>(Columns()), ' ');
  return cells_[static_cast<std::size_t>(row - 1)];
}

void ScreenModel::MoveUpIfDue() {
  if (cursor_.TakeMoveUp()) ScrollTextArea();
}

// Rows 1..Rows()-1 move up one line; the last text-area row comes up empty
// and the last row stays as it is.
void ScreenModel::ScrollTextArea() {
  const auto text_rows = static_cast<std::size_t>(Rows() - 1);
  // With 25 rows the first 24 strings rotate: row 2 becomes row 1, and the old row 1 lands in row
  // 24, to be blanked below.
  std::rotate(cells_.begin(), cells_.begin() + 1,
              cells_.begin() + static_cast<std::ptrdiff_t>(text_rows));
  cells_[text_rows - 1].assign(static_cast<std::size_t>(Columns()), ' ');
}

}  // namespace vortane
