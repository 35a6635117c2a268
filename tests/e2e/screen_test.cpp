// The built program on a real terminal: an 80 by 25 tmux pane, read back
// row by row together with its cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/scratch_directory.h"
#include "support/shell_command.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;
constexpr auto kEndWait = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(20);

const std::string kFinalStatus = "SRV>:Vortane ran at (12:05:00)  3 Files  processed";
const std::string kSetupMessage =
    "*** Vortane ERROR *** Can't find setup file, have you edited HALDREN.CFG ?";

bool IsFinalStatusWithThreeFiles(const std::string& row) {
  static const std::regex status(R"(SRV>:Vortane ran at \(\d\d:\d\d:\d\d\)  3 Files  processed)");
  return std::regex_match(row, status);
}

struct Place {
  int row;
  int column;
  bool operator==(const Place&) const = default;
};

void PrintTo(const Place& place, std::ostream* out) {
  *out << "row " << place.row << ", column " << place.column;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
  }

  void TearDown() override { StopTmux(); }

  // Starts a fresh pane whose shell writes `before` to the terminal and then
  // runs the program with `arguments` (shell text) in the station. The shell
  // prints no prompt; after the run it sets the pane title to the exit
  // status, which tmux reads in order with the program's output without
  // touching the screen. With `gated`, the shell waits for Release() before
  // it writes anything.
  void Start(const std::string& before, const std::string& arguments, bool gated = false) {
    StopTmux();
    // Each pane gets a server on a socket of its own, private to this test:
    // a client on the socket of a server still shutting down after
    // kill-server finds that server and fails with "server exited
    // unexpectedly".
    tmux_ = "tmux -S " + Quoted(root_ + "/tmux" + std::to_string(++servers_)) + " -f /dev/null ";
    std::ofstream(root_ + "/before", std::ios::binary) << before;
    const std::string clock = FakedClock("1994-03-14 12:05:00");
    // faketime is preloaded ahead of a sanitizer build's runtime.
    const std::string sanitizer =
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n";
    std::ofstream(root_ + "/run.sh")
        << "cd " << Quoted(station_) << " || exit\n"
        << sanitizer << (gated ? "tmux wait-for go\n" : "") << "stty -g >../modes.before\n"
        << "cat ../before\n"
        << clock << Quoted(BinaryPath()) << " " << arguments << "\n"
        << "status=$?\n"
        << "stty -g >../modes.after\n"
        << "printf '\\033]2;ended %d\\033\\\\' \"$status\"\n"
        << "exec sleep 60\n";
    const std::string start =
        tmux_ + "start-server \\; set -g status off \\; new-session -d -x 80 -y " +
        std::to_string(kRows) + " " + Quoted("sh " + Quoted(root_ + "/run.sh"));
    ASSERT_EQ(std::system(start.c_str()), 0) << "tmux did not start";
    ASSERT_EQ(OutputOf(tmux_ + "display -p '#{pane_width}x#{pane_height}'"), "80x25\n");
  }

  void Release() { ASSERT_EQ(std::system((tmux_ + "wait-for -S go").c_str()), 0); }

  // A key pressed in the program's pane, or in another one (target ":1").
  void SendKey(const std::string& key, const std::string& target = "") {
    ASSERT_EQ(std::system((tmux_ + "send-keys" + Target(target) + " " + Quoted(key)).c_str()), 0);
  }

  // A second window whose terminal the run can read as its keyboard: its
  // command reads nothing, so keys typed there wait in its input. Returns the
  // terminal's path.
  std::string OpenKeyboardWindow() {
    std::string tty = OutputOf(tmux_ + "new-window -d -P -F '#{pane_tty}' 'exec sleep 60'");
    if (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return tty;
  }

  // The exit status the shell put in the pane's title once the run ended.
  std::optional<int> ShownExitStatus() {
    const std::string title = OutputOf(tmux_ + "display -p '#{pane_title}'");
    if (title.rfind("ended ", 0) != 0) return std::nullopt;
    return std::stoi(title.substr(6));
  }

  // The program's exit status; -1 if it did not end in time. The terminal
  // modes must be as the run found them.
  int WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    do {
      if (const std::optional<int> status = ShownExitStatus()) {
        EXPECT_EQ(ReadWholeFile(root_ + "/modes.after"), ReadWholeFile(root_ + "/modes.before"))
            << "terminal modes not restored";
        return *status;
      }
      std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
  }

  // Rows 1 to 25 (index 0 to 24), trailing spaces dropped unless written
  // and `written_spaces` is set.
  std::vector<std::string> Rows(bool written_spaces = false, const std::string& target = "") {
    std::istringstream captured(
        OutputOf(tmux_ + "capture-pane -p" + (written_spaces ? " -N" : "") + Target(target)));
    std::vector<std::string> rows;
    for (std::string line; std::getline(captured, line);) rows.push_back(line);
    rows.resize(kRows);
    return rows;
  }

  bool WaitForRow(int row, const std::string& text, const std::string& target = "") {
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    do {
      if (Rows(false, target)[row - 1] == text) return true;
      std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  Place Cursor() {
    std::istringstream shown(OutputOf(tmux_ + "display -p '#{cursor_y} #{cursor_x}'"));
    Place place{0, 0};
    shown >> place.row >> place.column;
    return {place.row + 1, place.column + 1};
  }

  static std::string Target(const std::string& target) {
    return target.empty() ? "" : " -t " + Quoted(target);
  }

  void StopTmux() {
    if (!tmux_.empty()) std::system((tmux_ + "kill-server >/dev/null 2>&1").c_str());
  }

  const ScratchDirectory scratch_{"vortane-screen"};
  const std::string root_ = scratch_.Directory();
  const std::string station_ = scratch_.PathOf("station");
  std::string tmux_;
  int servers_ = 0;
};

TEST_F(ScreenTest, ThreeMessagesLeaveTheFinalStatusOnRow24AndTheCursorWhereItWas) {
  if (!HaveCommand("faketime")) GTEST_SKIP() << "faketime is not installed";
  Start("\x1b[9;1Hthe operator's line\x1b[10;5H", "");
  ASSERT_EQ(WaitForExit(), 0);

  std::vector<std::string> expected(kRows);
  expected[8] = "the operator's line";
  expected[23] = kFinalStatus;
  EXPECT_EQ(Rows(), expected);
  // Padded to column 79; column 80 is never written.
  EXPECT_EQ(Rows(true)[23], kFinalStatus + std::string(79 - kFinalStatus.size(), ' '));
  EXPECT_EQ(Cursor(), (Place{10, 5}));
}

TEST_F(ScreenTest, AStartOnTheLastTwoRowsEndsOnRow25) {
  struct Case {
    const char* name;
    std::string before;  // leaves the cursor where the run starts
    std::vector<std::pair<int, std::string>> rows;
    Place cursor;
  };
  const Case cases[] = {
      {"row 24", "\x1b[23;1Hon row 23\x1b[24;1Hxxxxxx", {{23, "on row 23"}, {25, ""}}, {25, 7}},
      // The text area moves up one line before the first status.
      {"row 25",
       "\x1b[23;1Hon row 23\x1b[24;1Hon row 24\x1b[25;1Hon row 25",
       {{22, "on row 23"}, {23, "on row 24"}, {25, "on row 25"}},
       {25, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy(SourcePath() + "/examples/demo-station/VORTANE.MSG", station_ + "/VORTANE.MSG",
             fs::copy_options::overwrite_existing);
    Start(c.before, "");
    ASSERT_EQ(WaitForExit(), 0);
    const std::vector<std::string> rows = Rows();
    EXPECT_TRUE(IsFinalStatusWithThreeFiles(rows[23])) << rows[23];
    for (const auto& [row, text] : c.rows) EXPECT_EQ(rows[row - 1], text) << "row " << row;
    EXPECT_EQ(Cursor(), c.cursor);
  }
}

TEST_F(ScreenTest, AFailureIsShownOnAClearedScreenAndTheCursorComesBack) {
  fs::remove_all(station_ + "/MSG/DATA");
  const struct {
    std::string place;
    Place restored;
  } cases[] = {{"\x1b[10;5H", {10, 5}}, {"\x1b[24;3H", {25, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place.substr(1));
    Start("\x1b[1;1Hthe operator's line\x1b[23;1Hanother one" + c.place, "");
    ASSERT_EQ(WaitForExit(), 1);

    std::vector<std::string> expected(kRows);
    expected[11] = std::string(11, ' ') + "Execution Error # 76  Path not found";
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Cursor(), c.restored);
  }
}

TEST_F(ScreenTest, AMissingSetupFileIsReportedAtTheCursor) {
  fs::remove(station_ + "/HALDREN.CFG");
  const struct {
    std::string before;
    std::vector<std::string> rows;  // rows 10 and 11
    Place cursor;
  } cases[] = {
      {"\x1b[10;1Habcd", {"abcd" + kSetupMessage, ""}, {11, 1}},
      // The message does not fit on the rest of the row: it starts a new line.
      {"\x1b[10;1Habcdef", {"abcdef", kSetupMessage}, {12, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.substr(1));
    Start(c.before, "");
    ASSERT_EQ(WaitForExit(), 2);

    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 9, rows.begin() + 11), c.rows);
    EXPECT_EQ(rows[23], "") << "no status text";
    EXPECT_EQ(Cursor(), c.cursor);
    EXPECT_TRUE(fs::exists(station_ + "/VORTANE.MSG"));
  }
}

TEST_F(ScreenTest, ABadAreaNameWaitsForAKeyAfterThePrompt) {
  Start("\x1b[10;1H", "/SALES");
  ASSERT_TRUE(WaitForRow(11, "Hit any key to return to system"));
  EXPECT_EQ(Rows()[9], "Bad file name");
  EXPECT_EQ(Cursor(), (Place{12, 1}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ShownExitStatus()) << "the run did not wait for a key";

  SendKey("y");
  EXPECT_EQ(WaitForExit(), 255);
  EXPECT_EQ(Rows()[23], "");
  EXPECT_FALSE(fs::exists(station_ + "/ERROR.LOG"));
}

// The keyboard is another terminal here, so the cursor position report on
// the program's own terminal cannot swallow the early key.
TEST_F(ScreenTest, KeysTypedBeforeThePromptDoNotCount) {
  Start("", "/SALES <../keyboard", true);
  const std::string keyboard = OpenKeyboardWindow();
  ASSERT_FALSE(keyboard.empty());
  fs::create_symlink(keyboard, root_ + "/keyboard");
  SendKey("x", ":1");
  ASSERT_TRUE(WaitForRow(1, "x", ":1")) << "the early key is not in the keyboard's input";
  Release();

  ASSERT_TRUE(WaitForRow(2, "Hit any key to return to system"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ShownExitStatus()) << "the key typed before the prompt ended the wait";
  SendKey("y", ":1");
  EXPECT_EQ(WaitForExit(), 255);
}

TEST_F(ScreenTest, OutputRedirectedFromATerminalIsPlainAndNeverWaits) {
  Start("\x1b[10;5H", ">../run.out");
  ASSERT_EQ(WaitForExit(), 0);
  const std::string output = ReadWholeFile(root_ + "/run.out");
  EXPECT_EQ(output.find('\x1b'), std::string::npos);
  EXPECT_EQ(output.find('\a'), std::string::npos);
  EXPECT_NE(output.find("SRV>:Vortane V2.13F processing DATA.003\n"), std::string::npos);
  EXPECT_EQ(Rows(), std::vector<std::string>(kRows)) << "the terminal was written to";
  EXPECT_EQ(Cursor(), (Place{10, 5}));

  Start("", "/SALES >../early.out");
  EXPECT_EQ(WaitForExit(), 255);
  EXPECT_EQ(ReadWholeFile(root_ + "/early.out"), "Bad file name\n");
}

}  // namespace
}  // namespace vortane::testing
