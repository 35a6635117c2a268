#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console.h"

namespace vortane {

// The cursor of a text screen whose last row lies below the scrolling text
// area (rows 1..Rows()-1). The screen model and the real terminal both move
// their cursor only through this class, so they cannot disagree on where the
// next character goes.
class ScreenCursor {
 public:
  // What a move to the next row did.
  enum class Move {
    kDown,    // the cursor went one row down
    kScroll,  // from the last text-area row: the text area scrolled up one line
    kStay,    // from the last row, which never scrolls: column 1 of the same row
  };

  ScreenCursor(int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  CursorPlace Place() const { return {row_, column_}; }
  // After a character in the last column, until the cursor moves.
  bool PastEnd() const { return past_end_; }

  // Puts the cursor at a place, kept on the screen.
  void MoveTo(int row, int column);
  // Column 1 of the next row.
  Move NextRow();
  // Whether a text of this length starts on a new line: the cursor is not in
  // column 1 and the text does not fit on the rest of the row.
  bool NeedsLineEndBefore(std::size_t length) const;
  // After a character was written at Place().
  void Advance();

  // The cursor as the run reads it: on the last row it counts as standing on
  // the last text-area row, and if nothing has been placed, written or
  // cleared yet, the text area is to move up one line before the first such
  // operation.
  CursorPlace Report();
  // Called before every placement, write and clear: true exactly once, when
  // the text area must move up now; the cursor is then on the last
  // text-area row, its column kept.
  bool TakeMoveUp();

 private:
  int rows_;
  int columns_;
  int row_ = 1;
  int column_ = 1;
  bool past_end_ = false;
  bool changed_ = false;
  bool move_up_armed_ = false;
};

// Writes a text by the console's rules: a line end first when the text does
// not fit on the rest of the row, the characters left to right wrapping
// after the last column, then the line end if asked for. The screen learns
// every character through put(place, byte) and every row change through
// moved(ScreenCursor::Move), after the cursor has moved.
template <typename PutCharacter, typename MovedDown>
void WriteOnScreen(ScreenCursor& cursor, std::string_view text, bool line_end, PutCharacter&& put,
                   MovedDown&& moved) {
  if (cursor.NeedsLineEndBefore(text.size())) moved(cursor.NextRow());
  for (const char byte : text) {
    if (cursor.PastEnd()) moved(cursor.NextRow());
    put(cursor.Place(), byte);
    cursor.Advance();
  }
  if (line_end) moved(cursor.NextRow());
}

}  // namespace vortane
