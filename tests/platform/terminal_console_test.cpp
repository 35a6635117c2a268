/*
 * Runs TerminalConsole and RawInput on a pseudo-terminal and checks the bytes sent, the cursor
 * reported and the terminal modes left behind. The console works on the slave side, while the test
 * plays the terminal on the master side, answering the position query with AnswerQuery and
 * collecting output with Drain. Both take the bytes they read out of the stream, so a check covers
 * only what was sent since the last one. The last test runs one script on a console and on a
 * ScreenModel, feeds the console's bytes to tmux and compares the two screens as text.
 */
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/screen_model.h"
#include "platform/terminal_modes.h"
#include "support/scratch_directory.h"
#include "support/shell_command.h"

namespace vortane {
namespace {

using testing::HaveCommand;
using testing::OutputOf;
using testing::Quoted;
using testing::ScratchDirectory;

// A pseudo-terminal: the console drives the slave side, the test reads and
// answers on the master side as the terminal would.
class PseudoTerminal {
 public:
  // O_NOCTTY keeps the pair from becoming the controlling terminal of the test. A failed step
  // aborts, because gtest's ASSERT macros cannot be used in a constructor.
  explicit PseudoTerminal(unsigned short rows = 25, unsigned short columns = 80) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) std::abort();
    winsize window{};
    window.ws_row = rows;
    window.ws_col = columns;
    ioctl(master_, TIOCSWINSZ, &window);
    // Output bytes as written, no CR added before a line feed.
    termios modes{};
    tcgetattr(slave_, &modes);
    modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
    tcsetattr(slave_, TCSANOW, &modes);
  }
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }

  // The descriptor is only lent. The tests declare the console after the terminal, so the console
  // is destroyed while the descriptor is still open.
  int Slave() const { return slave_; }
  // The local modes hold ECHO among others, so equal values before and after show that echo was
  // put back. The input and output modes are not compared.
  tcflag_t LocalModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes.c_lflag;
  }

  // Everything the console has written so far.
  std::string Drain() const {
    std::string bytes;
    pollfd waiting{master_, POLLIN, 0};
    // The stream has no end mark, so 50 milliseconds without a byte count as the end. With nothing
    // to read the result is empty.
    while (poll(&waiting, 1, 50) > 0) {
      char buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  // Runs a read of the cursor while the terminal answers the position query
  // with answer; gives what the console sent before the answer.
  template <typename Read>
  std::string AnswerQuery(const std::string& answer, Read&& read_cursor) {
    std::string asked;
    // The read of the cursor waits for its answer on the calling thread, so the terminal's part
    // needs a thread of its own. Only that thread touches asked until the join, so no lock is
    // needed.
    std::thread terminal([&] {
      pollfd waiting{master_, POLLIN, 0};
      // The query may arrive in pieces, so bytes are gathered until it is complete. After two
      // seconds of silence the loop ends and the answer is sent all the same.
      while (asked.find("\x1b[6n") == std::string::npos && poll(&waiting, 1, 2000) > 0) {
        char buffer[64];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) return;
        asked.append(buffer, static_cast<std::size_t>(got));
      }
      if (write(master_, answer.data(), answer.size()) < 0) std::abort();
    });
    read_cursor();
    terminal.join();
    return asked;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalConsole, AsksTheCursorPositionOnceAndRestoresTheTerminalModes) {
  PseudoTerminal terminal;
  const tcflag_t modes_before = terminal.LocalModes();
  TerminalConsole console(terminal.Slave(), terminal.Slave());
  CursorPlace place;
  const std::string asked =
      terminal.AnswerQuery("\x1b[10;5R", [&] { place = console.ReadCursor(); });
  EXPECT_EQ(asked, "\x1b[6n");
  EXPECT_EQ(place.row, 10);
  EXPECT_EQ(place.column, 5);
  EXPECT_EQ(terminal.LocalModes(), modes_before);

  // Later reads give the tracked cursor without asking again.
  console.PlaceCursor(3, 4);
  const CursorPlace again = console.ReadCursor();
  EXPECT_EQ(again.row, 3);
  EXPECT_EQ(again.column, 4);
  // Only the placement was sent, so the second read asked nothing.
  EXPECT_EQ(terminal.Drain(), "\x1b[3;4H");
}

// The broken answers have a missing, signed, zero or overlarge row. An unfinished report before a
// complete one is passed over, so 3;4 followed by 7;9R gives row 7, column 9. The fallback is the
// last row of 25, which is reported as row 24.
TEST(TerminalConsole, OnlyACompleteCursorReportCounts) {
  struct Case {
    const char* answer;
    int row, column;
  };
  // What does not parse counts as no answer: the last row, column 1.
  const Case cases[] = {
      {"\x1b[12;40R", 12, 40}, {"\x1b[3;4\x1b[7;9R", 7, 9},  // the last complete report
      {"x\x1b[;5R", 24, 1},    {"\x1b[-2;5R", 24, 1},          {"\x1b[+2;5R", 24, 1},
      {"\x1b[0;5R", 24, 1},    {"\x1b[99999999999;5R", 24, 1},
  };
  for (const Case& each : cases) {
    PseudoTerminal terminal;
    TerminalConsole console(terminal.Slave(), terminal.Slave());
    CursorPlace place;
    terminal.AnswerQuery(each.answer, [&] { place = console.ReadCursor(); });
    // The + binds tighter than <<, so the message starts at the second character and leaves out a
    // leading escape byte.
    EXPECT_EQ(place.row, each.row) << each.answer + 1;
    EXPECT_EQ(place.column, each.column) << each.answer + 1;
  }
}

TEST(TerminalConsole, CursorOnTheLastRowMovesTheTextAreaUpWithinAScrollRegion) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.Slave(), terminal.Slave());
  CursorPlace place;
  terminal.AnswerQuery("\x1b[25;7R", [&] { place = console.ReadCursor(); });
  EXPECT_EQ(place.row, 24);
  EXPECT_EQ(place.column, 7);
  // The bell does not change the screen, so the move-up stays pending and only the bell byte is
  // sent.
  console.SoundBell();
  EXPECT_EQ(terminal.Drain(), "\a");

  console.PlaceCursor(24, 1);
  console.PlaceCursor(25, 7);
  // In order: the scroll region is set to rows 1 to 24, a line feed on row 24 scrolls it, the
  // region is reset, and the cursor returns to 24;7, the place reported. Resetting the region
  // sends a terminal's cursor home, so the return has to come after it. The two placements follow,
  // and the second brings no further move-up.
  EXPECT_EQ(terminal.Drain(), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;7H\x1b[24;1H\x1b[25;7H");
}

TEST(TerminalConsole, ATerminalThatDoesNotAnswerCountsAsCursorOnTheLastRow) {
  PseudoTerminal terminal;
  const tcflag_t modes_before = terminal.LocalModes();
  TerminalConsole console(terminal.Slave(), terminal.Slave());
  const auto started = std::chrono::steady_clock::now();
  const CursorPlace place = console.ReadCursor();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(place.row, 24);
  EXPECT_EQ(place.column, 1);
  // The lower bound shows that the console gave the terminal time to answer, the upper one that
  // the wait ends.
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(terminal.LocalModes(), modes_before);
  EXPECT_EQ(terminal.Drain(), "\x1b[6n");
  console.ClearScreen();
  // The pending move-up goes out before the clear. Erasing the screen leaves the cursor where it
  // is, so going home takes a sequence of its own.
  EXPECT_EQ(terminal.Drain(), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H\x1b[2J\x1b[1;1H");
}

TEST(TerminalConsole, ScrollingFromRow24KeepsRow25AndControlBytesAreShownAsQuestionMarks) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.Slave(), terminal.Slave());
  terminal.AnswerQuery("\x1b[24;75R", [&] { console.ReadCursor(); });
  console.WriteConsole("0123456789", false);
  // Six columns are left from column 75, so the area scrolls and the ten digits start on the
  // emptied row 24. A cursor reported on row 24 arms no move-up, so this is the only scroll.
  EXPECT_EQ(terminal.Drain(), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H0123456789");

  console.WriteConsole("a\x1b[2J\a", true);
  // One question mark stands for each control byte, so the columns counted match the columns
  // drawn. The line end on row 24 scrolls within the region, since a bare line feed there would
  // only step down to row 25.
  EXPECT_EQ(terminal.Drain(), "a?[2J?\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H");

  // A full row leaves the cursor past its end; the next text starts a row down.
  console.PlaceCursor(5, 1);
  console.WriteConsole(std::string(80, '-'), false);
  console.WriteConsole("x", false);
  // The step to row 6 is sent as a placement, so it does not depend on how a terminal wraps after
  // column 80.
  EXPECT_EQ(terminal.Drain(), "\x1b[5;1H" + std::string(80, '-') + "\x1b[6;1Hx");
}

TEST(TerminalConsole, ScreenSizeComesFromTheTerminal) {
  struct Case {
    unsigned short rows, columns;
    int expected_rows, expected_columns;
  };
  const Case cases[] = {
      {25, 80, 25, 80},
      {30, 100, 30, 100},
      {10, 40, 24, 40},  // row 24 must exist
      {0, 0, 25, 80},    // size unknown
  };
  for (const Case& each : cases) {
    PseudoTerminal terminal(each.rows, each.columns);
    TerminalConsole console(terminal.Slave(), terminal.Slave());
    EXPECT_EQ(console.Rows(), each.expected_rows) << each.rows;
    EXPECT_EQ(console.Columns(), each.expected_columns) << each.columns;
  }
}

TEST(TerminalConsole, OutputThatIsNoTerminalGetsTheDefaults) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    // A pipe has no window size and no cursor to ask for, so the read falls back to the last row,
    // column 1.
    TerminalConsole console(fds[1], fds[1]);
    EXPECT_EQ(console.Rows(), 25);
    EXPECT_EQ(console.Columns(), 80);
    const CursorPlace place = console.ReadCursor();
    EXPECT_EQ(place.row, 24);
    EXPECT_EQ(place.column, 1);
  }
  // The inner block has already destroyed the console, so it cannot use a closed descriptor.
  close(fds[0]);
  close(fds[1]);
}

TEST(RawInput, AnEndingSignalRestoresTheTerminalModes) {
  PseudoTerminal terminal;
  const tcflag_t modes_before = terminal.LocalModes();
  // If echo were off from the start, finding it off in the child would prove nothing.
  ASSERT_NE(modes_before & ECHO, 0u);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // The signal has to end a process, so a child takes it. Both processes share the terminal, so
    // the parent can read the modes the child left.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RawInput raw(terminal.Slave(), false);
      termios modes{};
      tcgetattr(terminal.Slave(), &modes);
      // _exit runs no destructors, so modes found restored were restored on the way of the signal.
      // Status 3 means raw input never took hold, 4 that the signal did not end the child.
      if (!raw.Active() || (modes.c_lflag & ECHO) != 0) _exit(3);
      raise(signal_number);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restoring the modes must not swallow the signal: the parent still has to see a child ended
    // by it, not one that exited.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(terminal.LocalModes(), modes_before) << signal_number;
  }
}

// For a text of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
// text is erased.
std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// What a real terminal emulator shows after these bytes: the rows with
// trailing spaces removed, one per line, then the cursor as "row,column".
std::string ShownByTmux(const std::string& bytes) {
  const ScratchDirectory scratch("vortane-tmux");
  scratch.WriteFile("bytes", bytes);
  // A server of its own, on a socket in the scratch directory.
  const std::string tmux = "tmux -S " + Quoted(scratch.PathOf("socket")) + " -f /dev/null ";
  // The pane's title changes after the bytes; tmux takes the pane's output
  // in order, so by then it has drawn every byte.
  const std::string pane =
      "cat " + Quoted(scratch.PathOf("bytes")) + "; printf '\\033]2;drawn\\007'; exec sleep 30";
  // The pane has the size of the model. Its closing sleep keeps it open, since a pane whose
  // command has ended would take its screen with it.
  if (std::system((tmux + "new-session -d -x 80 -y 25 " + Quoted(pane)).c_str()) != 0) {
    return "tmux did not start";
  }
  bool drawn = false;
  for (int wait = 0; wait < 250 && !drawn; ++wait) {
    drawn = OutputOf(tmux + "display -p '#{pane_title}'") == "drawn\n";
    if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string shown = OutputOf(tmux + "capture-pane -p");
  std::istringstream cursor(OutputOf(tmux + "display -p '#{cursor_y},#{cursor_x}'"));
  // Comes after the screen and cursor are fetched but before the result is judged, so no server is
  // left running when the drawing failed.
  std::system((tmux + "kill-server").c_str());
  if (!drawn) return "tmux did not draw the bytes";
  int row = 0;
  int column = 0;
  char comma = 0;
  cursor >> row >> comma >> column;
  // tmux counts the cursor from 0, the model from 1.
  return shown + std::to_string(row + 1) + "," + std::to_string(column + 1);
}

// Gives the same layout as ShownByTmux, so the two can be compared as plain strings.
std::string ShownByModel(const ScreenModel& model) {
  std::string shown;
  for (int row = 1; row <= model.Rows(); ++row) shown += TrimRight(model.RowText(row)) + "\n";
  return shown + std::to_string(model.Cursor().row) + "," + std::to_string(model.Cursor().column);
}

TEST(TerminalConsole, ARealTerminalShowsWhatTheScreenModelHolds) {
  if (!HaveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
  const std::string digits = "0123456789";
  std::string hundred;
  for (int i = 0; i < 10; ++i) hundred += digits;
  struct Script {
    const char* name;
    CursorPlace start;
    std::function<void(Console&)> run;
  };
  const Script scripts[] = {
      {"status lines, wrapping and scrolling, the last row",
       {25, 7},
       [&](Console& console) {
         console.PlaceCursor(24, 1);
         console.WriteConsole("SRV>:Vortane V2.13F processing files" + std::string(30, ' '), false);
         console.PlaceCursor(24, 1);
         console.WriteConsole("SRV>:Vortane V2.13F processing SALE.005" + std::string(30, ' '),
                              false);
         console.PlaceCursor(20, 70);
         // Eleven columns are left from column 70 for 24 characters, so the text goes to row 21
         // and its line end to row 22.
         console.WriteConsole("a text that does not fit", true);
         console.PlaceCursor(24, 60);
         // Scrolls twice: once because 100 characters do not fit from column 60, and once when
         // they wrap after 80, which leaves 20 on row 24.
         console.WriteConsole(hundred, false);
         console.WriteConsole("", true);
         console.PlaceCursor(25, 78);
         console.WriteConsole("abcde", false);
         console.PlaceCursor(23, 80);
         // Z fills the last column of row 23, so Y has to land in column 1 of row 24.
         console.WriteConsole("Z", false);
         console.WriteConsole("Y", false);
         console.PlaceCursor(25, 7);
       }},
      {"the error display",
       {10, 5},
       [&](Console& console) {
         console.ClearScreen();
         console.PlaceCursor(12, 12);
         console.WriteConsole("Execution Error #", false);
         console.WriteConsole(" 53 ", false);
         console.WriteConsole(" ", false);
         console.WriteConsole("File NOT found   { C:\\STATION\\MSG\\SALE\\SALE.005 }", true);
         console.SoundBell();
         console.PlaceCursor(10, 5);
       }},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    // The user's screen: every row numbered, the cursor where the run finds it.
    std::string before = "\x1b[2J";
    ScreenModel model;
    for (int row = 1; row <= 25; ++row) {
      const std::string text = "row " + std::to_string(row);
      before += "\x1b[" + std::to_string(row) + ";1H" + text;
      model.SetRowText(row, text);
    }
    before += "\x1b[" + std::to_string(script.start.row) + ";" +
              std::to_string(script.start.column) + "H";
    model.SetCursor(script.start.row, script.start.column);

    PseudoTerminal terminal;
    TerminalConsole console(terminal.Slave(), terminal.Slave());
    const std::string answer = "\x1b[" + std::to_string(script.start.row) + ";" +
                               std::to_string(script.start.column) + "R";
    // AnswerQuery takes the query out of the stream, so the later Drain holds the bytes of the
    // script alone.
    terminal.AnswerQuery(answer, [&] { console.ReadCursor(); });
    // The model needs this read too: with the cursor on row 25 it arms the same move-up as in the
    // console.
    model.ReadCursor();
    script.run(console);
    script.run(model);
    EXPECT_EQ(ShownByTmux(before + terminal.Drain()), ShownByModel(model));
  }
}

}  // namespace
}  // namespace vortane
