/*
 * Drives a terminal with control sequences while a ScreenCursor tracks where its cursor stands.
 * Placing, writing and clearing follow one path: a string takes the move up if it is due, then the
 * new sequences and characters, and Send writes it out. ReadCursor asks the terminal on its first
 * call only, and the report is read in raw mode on the query descriptor.
 */
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/terminal_modes.h"

namespace vortane {
namespace {

constexpr std::chrono::milliseconds kReportWait{200};
constexpr int kAssumedRows = 25;
constexpr int kAssumedColumns = 80;
// The status line needs row 24 and the error display column 12.
constexpr int kFewestRows = 24;
constexpr int kFewestColumns = 12;

// The terminal's size; 25 by 80 when it does not tell.
ScreenCursor CursorFor(int fd) {
  winsize window{};
  if (ioctl(fd, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) {
    return ScreenCursor(kAssumedRows, kAssumedColumns);
  }
  return ScreenCursor(std::max<int>(window.ws_row, kFewestRows),
                      std::max<int>(window.ws_col, kFewestColumns));
}

std::string Placement(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The last complete "ESC [ row ; column R" in what the terminal sent.
std::optional<CursorPlace> ParseReport(std::string_view answer) {
  std::optional<CursorPlace> found;
  std::size_t start = 0;
  // The search goes on after each escape, so keys typed ahead of the report are skipped: in "ESC [
  // A ESC [ 12 ; 5 R" the first fails at the A and the second gives row 12, column 5.
  while ((start = answer.find("\x1b[", start)) != std::string_view::npos) {
    start += 2;
    const char* at = answer.data() + start;
    const char* const end = answer.data() + answer.size();
    int numbers[2] = {0, 0};
    bool complete = false;
    for (int part = 0; part < 2; ++part) {
      const auto read = std::from_chars(at, end, numbers[part]);
      const char separator = part == 0 ? ';' : 'R';
      if (read.ec != std::errc() || read.ptr == end || *read.ptr != separator) break;
      at = read.ptr + 1;
      complete = part == 1;
    }
    if (complete && numbers[0] > 0 && numbers[1] > 0) found = CursorPlace{numbers[0], numbers[1]};
  }
  return found;
}

// A byte that would drive the terminal rather than show is shown as '?', so
// the screen keeps to the tracked cursor.
char Shown(char byte) {
  // Where char is signed, bytes from 128 up would be negative and count as below 32 without the
  // cast.
  const auto code = static_cast<unsigned char>(byte);
  return code < 32 || code == 127 ? '?' : byte;
}

}  // namespace

// When /dev/tty cannot be opened, query_fd_ is negative: RawInput then stays inactive and the
// cursor position counts as unanswered.
TerminalConsole::TerminalConsole()
    : TerminalConsole(STDOUT_FILENO, open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC), true) {}

TerminalConsole::TerminalConsole(int output_fd, int query_fd)
    : TerminalConsole(output_fd, query_fd, false) {}

TerminalConsole::TerminalConsole(int output_fd, int query_fd, bool own_query_fd)
    : output_fd_(output_fd),
      query_fd_(query_fd),
      own_query_fd_(own_query_fd),
      cursor_(CursorFor(output_fd)) {}

TerminalConsole::~TerminalConsole() {
  if (own_query_fd_ && query_fd_ >= 0) close(query_fd_);
}

CursorPlace TerminalConsole::ReadCursor() {
  if (!cursor_known_) {
    cursor_known_ = true;
    const CursorPlace asked = AskCursorPosition();
    cursor_.MoveTo(asked.row, asked.column);
  }
  return cursor_.Report();
}

CursorPlace TerminalConsole::AskCursorPosition() {
  // With 25 rows this is row 25, column 1; if nothing was written yet, Report then gives row 24
  // and arms the move up.
  const CursorPlace unanswered{cursor_.Rows(), 1};
  // Raw mode comes before the query: in canonical mode the report would wait for a line end, and
  // with echo on it would show on the screen.
  RawInput raw(query_fd_, false);
  if (!raw.Active()) return unanswered;
  WriteAllBytes(query_fd_, "\x1b[6n");
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + kReportWait;
  while (true) {
    // The time left is worked out anew each round, so interruptions and partial answers cannot
    // stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return unanswered;
    pollfd waiting{query_fd_, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return unanswered;
    char buffer[64];
    const ssize_t got = read(query_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return unanswered;
    answer.append(buffer, static_cast<std::size_t>(got));
    // The report may arrive in pieces, and a typed R may end one; the loop goes on until a whole
    // report parses or the time is up.
    if (answer.back() != 'R') continue;
    if (const auto place = ParseReport(answer)) return *place;
  }
}

void TerminalConsole::PlaceCursor(int row, int column) {
  std::string out;
  // Comes before MoveTo, as TakeMoveUp sets the row itself and would overwrite the new one.
  AppendMoveUpIfDue(out);
  cursor_.MoveTo(row, column);
  AppendPlacement(out);
  Send(out);
}

// On 25 rows of 80, a text of 11 written from row 24, column 71 first scrolls the text area, then
// starts in row 24, column 1.
void TerminalConsole::WriteConsole(const std::string& text, bool line_end) {
  std::string out;
  AppendMoveUpIfDue(out);
  WriteOnScreen(
      cursor_, text, line_end, [&out](CursorPlace, char byte) { out += Shown(byte); },
      [this, &out](ScreenCursor::Move move) {
        if (move == ScreenCursor::Move::kScroll) AppendScroll(out);
        AppendPlacement(out);
      });
  Send(out);
}

void TerminalConsole::ClearScreen() {
  std::string out;
  AppendMoveUpIfDue(out);
  cursor_.MoveTo(1, 1);
  out += "\x1b[2J";
  AppendPlacement(out);
  Send(out);
}

void TerminalConsole::SoundBell() { WriteAllBytes(output_fd_, "\a"); }

// A line feed at the bottom of a scroll region limited to the text area
// scrolls the text area alone. Setting or resetting the region homes the
// cursor, so the caller places it again afterwards.
void TerminalConsole::AppendScroll(std::string& out) {
  scroll_region_in_output_ = true;
  // With 25 rows the region is rows 1 to 24; a line feed in row 24 scrolls them and leaves row 25
  // alone.
  const int last_text_row = cursor_.Rows() - 1;
  out += "\x1b[1;" + std::to_string(last_text_row) + "r";
  out += Placement(last_text_row, 1);
  out += "\n\x1b[r";
}

void TerminalConsole::AppendPlacement(std::string& out) const {
  const CursorPlace place = cursor_.Place();
  out += Placement(place.row, place.column);
}

void TerminalConsole::Send(const std::string& out) {
  // AppendScroll sets the flag, so a repair is registered only for output that holds a scroll
  // region.
  if (!scroll_region_in_output_) {
    WriteAllBytes(output_fd_, out);
    return;
  }
  // A signal that ends the run in the middle leaves no scroll region set.
  PendingTerminalRepair repair(output_fd_, "\x1b[r" + Placement(cursor_.Rows(), 1));
  WriteAllBytes(output_fd_, out);
  scroll_region_in_output_ = false;
}

void TerminalConsole::AppendMoveUpIfDue(std::string& out) {
  if (!cursor_.TakeMoveUp()) return;
  AppendScroll(out);
  AppendPlacement(out);
}

}  // namespace vortane
