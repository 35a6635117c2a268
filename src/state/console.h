#pragma once

#include <string>

#include "state/run_state.h"

namespace vortane {

// The console operations of a run, over state.host.console.
CursorPlace ReadCursor(RunState& state);
// Rows 1..25 and columns 1..80 (the screen's size); anything else raises 5.
void PlaceCursor(RunState& state, int row, int column);
void WriteConsole(RunState& state, const std::string& text, bool line_end);
void ClearScreen(RunState& state);
void SoundBell(RunState& state);
// A failure message once more for standard error, when the console is not a
// terminal.
void CopyFailureMessage(RunState& state, const std::string& text);

// Appends 30 spaces, keeps 79 characters, writes them from row 24, column 1.
void ShowStatus(RunState& state, const std::string& status_text);
void SaveCursor(RunState& state);
void RestoreCursor(RunState& state);

std::string StartStatusText(const RunState& state);
std::string MessageStatusText(const RunState& state);
// ShowStatus of MessageStatusText, made in the room of the status line.
void ShowMessageStatus(RunState& state);
// Reads the clock for the time text.
std::string FinalStatusText(RunState& state);

}  // namespace vortane
