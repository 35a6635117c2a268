/*
 * Sends a run's screen output to the console the host supplies and builds the status texts shown
 * there. Both ways of showing a status fill state.status_line and then meet in ShowStatusLine,
 * which changes that string in place before writing it. Cursor moves made here, the restoring of a
 * saved one included, pass the range check in PlaceCursor.
 */
#include "state/console.h"

#include <algorithm>

#include "base/failure.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr int kStatusRow = 24;
constexpr std::size_t kStatusWidth = 79;
constexpr std::size_t kStatusPadding = 30;
constexpr std::string_view kMessageStatusStart = "SRV>:Vortane ";
constexpr std::string_view kMessageStatusMiddle = " processing ";

}  // namespace

CursorPlace ReadCursor(RunState& state) { return state.host.console.ReadCursor(); }

void PlaceCursor(RunState& state, int row, int column) {
  Console& console = state.host.console;
  if (row < 1 || row > console.Rows() || column < 1 || column > console.Columns()) {
    RaiseFailure(kIllegalFunctionCall);
  }
  console.PlaceCursor(row, column);
}

void WriteConsole(RunState& state, const std::string& text, bool line_end) {
  state.host.console.WriteConsole(text, line_end);
}

void ClearScreen(RunState& state) { state.host.console.ClearScreen(); }

void SoundBell(RunState& state) { state.host.console.SoundBell(); }

void CopyFailureMessage(RunState& state, const std::string& text) {
  state.host.console.CopyFailure(text);
}

namespace {

// The padding blanks out the rest of a longer earlier text; 79 characters
// from column 1 never wrap, so the screen does not scroll.
void ShowStatusLine(RunState& state, std::string& shown) {
  // The text and its padding, cut to the width.
  if (shown.size() > kStatusWidth) shown.resize(kStatusWidth);
  // The cut must come first: on a longer text the unsigned subtraction would wrap and 30 spaces
  // would be added. A text of 60 characters gets min(30, 19) = 19 spaces, one of 20 gets all 30
  // and ends at 50.
  shown.append(std::min(kStatusPadding, kStatusWidth - shown.size()), ' ');
  PlaceCursor(state, kStatusRow, 1);
  WriteConsole(state, shown, false);
}

}  // namespace

void ShowStatus(RunState& state, const std::string& status_text) {
  state.status_line.assign(status_text);
  ShowStatusLine(state, state.status_line);
}

void ShowMessageStatus(RunState& state) {
  std::string& shown = state.status_line;
  shown.assign(kMessageStatusStart)
      .append(state.version_text)
      .append(kMessageStatusMiddle)
      .append(state.command_line.area)
      .append(state.filing.number_extension);
  // The limit applies to the whole text, before ShowStatusLine cuts it to 79 characters; when this
  // raises, status_line already holds the new text but the screen is unchanged.
  if (shown.size() > kTextLimit) RaiseFailure(kIllegalFunctionCall);
  ShowStatusLine(state, shown);
}

void SaveCursor(RunState& state) { state.saved_cursor = ReadCursor(state); }

void RestoreCursor(RunState& state) {
  // Before the first SaveCursor the saved place is row 0, column 0, which PlaceCursor refuses with
  // a failure.
  PlaceCursor(state, state.saved_cursor.row, state.saved_cursor.column);
}

std::string StartStatusText(const RunState& state) {
  return "SRV>:Vortane " + state.version_text + " processing files";
}

std::string MessageStatusText(const RunState& state) {
  return JoinText({kMessageStatusStart, state.version_text, kMessageStatusMiddle,
                   state.command_line.area, state.filing.number_extension});
}

std::string FinalStatusText(RunState& state) {
  return "SRV>:Vortane ran at (" + TimeText(state.host.clock) + ") " +
         NumberText(static_cast<double>(state.report.filed_message_count)) + " Files  processed ";
}

}  // namespace vortane
