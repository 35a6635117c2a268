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
#include <string>
#include <thread>

#include "platform/terminal_modes.h"

namespace vortane {
namespace {

// A pseudo-terminal: the console drives the slave side, the test reads and
// answers on the master side as the terminal would.
class PseudoTerminal {
 public:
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

  int Slave() const { return slave_; }
  tcflag_t LocalModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes.c_lflag;
  }

  // Everything the console has written so far.
  std::string Drain() const {
    std::string bytes;
    pollfd waiting{master_, POLLIN, 0};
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
    std::thread terminal([&] {
      pollfd waiting{master_, POLLIN, 0};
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
  EXPECT_EQ(terminal.Drain(), "\x1b[3;4H");
}

TEST(TerminalConsole, CursorOnTheLastRowMovesTheTextAreaUpWithinAScrollRegion) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.Slave(), terminal.Slave());
  CursorPlace place;
  terminal.AnswerQuery("\x1b[25;7R", [&] { place = console.ReadCursor(); });
  EXPECT_EQ(place.row, 24);
  EXPECT_EQ(place.column, 7);
  console.SoundBell();
  EXPECT_EQ(terminal.Drain(), "\a");

  console.PlaceCursor(24, 1);
  console.PlaceCursor(25, 7);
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
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(terminal.LocalModes(), modes_before);
  EXPECT_EQ(terminal.Drain(), "\x1b[6n");
  console.ClearScreen();
  EXPECT_EQ(terminal.Drain(), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H\x1b[2J\x1b[1;1H");
}

TEST(TerminalConsole, ScrollingFromRow24KeepsRow25AndControlBytesAreShownAsQuestionMarks) {
  PseudoTerminal terminal;
  TerminalConsole console(terminal.Slave(), terminal.Slave());
  terminal.AnswerQuery("\x1b[24;75R", [&] { console.ReadCursor(); });
  console.WriteConsole("0123456789", false);
  EXPECT_EQ(terminal.Drain(), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H0123456789");

  console.WriteConsole("a\x1b[2J\a", true);
  EXPECT_EQ(terminal.Drain(), "a?[2J?\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H");

  // A full row leaves the cursor past its end; the next text starts a row down.
  console.PlaceCursor(5, 1);
  console.WriteConsole(std::string(80, '-'), false);
  console.WriteConsole("x", false);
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
    TerminalConsole console(fds[1], fds[1]);
    EXPECT_EQ(console.Rows(), 25);
    EXPECT_EQ(console.Columns(), 80);
    const CursorPlace place = console.ReadCursor();
    EXPECT_EQ(place.row, 24);
    EXPECT_EQ(place.column, 1);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(RawInput, AnEndingSignalRestoresTheTerminalModes) {
  PseudoTerminal terminal;
  const tcflag_t modes_before = terminal.LocalModes();
  ASSERT_NE(modes_before & ECHO, 0u);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RawInput raw(terminal.Slave(), false);
      termios modes{};
      tcgetattr(terminal.Slave(), &modes);
      if (!raw.Active() || (modes.c_lflag & ECHO) != 0) _exit(3);
      raise(signal_number);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(terminal.LocalModes(), modes_before) << signal_number;
  }
}

}  // namespace
}  // namespace vortane
