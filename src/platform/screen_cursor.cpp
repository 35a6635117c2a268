/*
 * Tracks a one-based cursor by arithmetic alone and does no output: callers act on the Move that
 * NextRow returns, and on a true TakeMoveUp, by scrolling their own screen.
 */
#include "platform/screen_cursor.h"

#include <algorithm>

namespace vortane {

ScreenCursor::ScreenCursor(int rows, int columns)
    : rows_(std::max(rows, 2)), columns_(std::max(columns, 1)) {}

void ScreenCursor::MoveTo(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
  past_end_ = false;
}

ScreenCursor::Move ScreenCursor::NextRow() {
  column_ = 1;
  past_end_ = false;
  if (row_ < rows_ - 1) {
    ++row_;
    return Move::kDown;
  }
  return row_ == rows_ - 1 ? Move::kScroll : Move::kStay;
}

bool ScreenCursor::NeedsLineEndBefore(std::size_t length) const {
  if (column_ == 1 && !past_end_) return false;
  // With 80 columns and the cursor in column 71 the room is 10: a text of 10 stays, one of 11
  // moves.
  const std::size_t room = past_end_ ? 0 : static_cast<std::size_t>(columns_ - column_ + 1);
  return length > room;
}

void ScreenCursor::Advance() {
  if (column_ < columns_) {
    ++column_;
  } else {
    past_end_ = true;
  }
}

CursorPlace ScreenCursor::Report() {
  if (row_ < rows_) return Place();
  if (!changed_) move_up_armed_ = true;
  return {rows_ - 1, column_};
}

bool ScreenCursor::TakeMoveUp() {
  // Set even when nothing was armed, so that a later Report cannot arm the move.
  changed_ = true;
  if (!move_up_armed_) return false;
  move_up_armed_ = false;
  row_ = rows_ - 1;
  past_end_ = false;
  return true;
}

}  // namespace vortane
