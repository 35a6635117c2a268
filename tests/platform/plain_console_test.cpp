#include "platform/plain_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vortane {
namespace {

// What a plain console wrote, read back through a pipe.
class PlainOutput {
 public:
  PlainOutput() { EXPECT_EQ(pipe(fds_), 0); }
  ~PlainOutput() {
    if (fds_[1] >= 0) close(fds_[1]);
    close(fds_[0]);
  }
  int WriteEnd() const { return fds_[1]; }
  // What has been written so far, without waiting for more.
  std::string ReadSoFar() {
    EXPECT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(fcntl(fds_[0], F_SETFL, 0), 0);
    return text;
  }
  std::string ReadAll() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(PlainConsole, EachStatusTextAndMessageIsOnePlainLine) {
  PlainOutput output;
  {
    PlainConsole console(output.WriteEnd());
    const CursorPlace place = console.ReadCursor();
    EXPECT_EQ(place.row, 1);
    EXPECT_EQ(place.column, 1);
    console.PlaceCursor(24, 1);
    console.WriteConsole("SRV>:Vortane V2.13F processing files" + std::string(30, ' '), false);
    console.PlaceCursor(24, 1);
    console.WriteConsole("SRV>:Vortane V2.13F processing SALE.005" + std::string(30, ' '), false);
    // The error display: four writes after a clear and a placement.
    console.ClearScreen();
    console.PlaceCursor(12, 12);
    console.WriteConsole("Execution Error #", false);
    console.WriteConsole(" 62 ", false);
    console.WriteConsole(" ", false);
    console.WriteConsole("Input past end of file", true);
    console.SoundBell();
    console.PlaceCursor(25, 1);
    console.WriteConsole("", true);  // an empty message is still a line
    console.WriteConsole("SRV>:Vortane ran at (21:04:33)  3 Files  processed    ", false);
  }  // the pending text ends as a line when the console goes
  const std::string text = output.ReadAll();
  EXPECT_EQ(text,
            "SRV>:Vortane V2.13F processing files\n"
            "SRV>:Vortane V2.13F processing SALE.005\n"
            "Execution Error # 62  Input past end of file\n"
            "\n"
            "SRV>:Vortane ran at (21:04:33)  3 Files  processed\n");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\a'), std::string::npos);
}

TEST(PlainConsole, FailureMessagesAreCopiedToTheErrorOutputOnly) {
  PlainOutput output;
  PlainOutput errors;
  {
    PlainConsole console(output.WriteEnd(), errors.WriteEnd());
    console.WriteConsole("SRV>:Vortane V2.13F processing files", false);
    console.ClearScreen();
    console.WriteConsole("Execution Error # 76  Path not found", true);
    console.CopyFailure("Execution Error # 76  Path not found");
  }
  EXPECT_EQ(output.ReadAll(),
            "SRV>:Vortane V2.13F processing files\nExecution Error # 76  Path not found\n");
  EXPECT_EQ(errors.ReadAll(), "vortane: Execution Error # 76  Path not found\n");
}

// Status lines go out together, as many as a batch has messages at a time;
// those held are written with a message that ends its line, before a failure
// copy and when the console goes.
TEST(PlainConsole, LinesGoOutABatchAtATimeAndBeforeAFailureCopy) {
  PlainOutput output;
  PlainOutput errors;
  std::string lines[2];
  {
    PlainConsole console(output.WriteEnd(), errors.WriteEnd());
    for (int number = 1; number <= 70; ++number) {
      console.PlaceCursor(24, 1);
      console.WriteConsole("SRV>:Vortane V2.13F processing SALE." + std::to_string(number) + "   ",
                           false);
    }
    lines[0] = output.ReadSoFar();  // 64 ended, one still pending
    console.ClearScreen();
    console.WriteConsole("Execution Error # 61  Disk full", true);
    lines[1] = output.ReadSoFar();
    console.CopyFailure("Execution Error # 61  Disk full");
    EXPECT_EQ(errors.ReadAll(), "vortane: Execution Error # 61  Disk full\n");
    console.WriteConsole("SRV>:Vortane ran at (21:04:33)  70 Files  processed", false);
  }
  std::string expected;
  for (int number = 1; number <= 64; ++number) {
    expected += "SRV>:Vortane V2.13F processing SALE." + std::to_string(number) + "\n";
  }
  EXPECT_EQ(lines[0], expected);
  expected.clear();
  for (int number = 65; number <= 70; ++number) {
    expected += "SRV>:Vortane V2.13F processing SALE." + std::to_string(number) + "\n";
  }
  EXPECT_EQ(lines[1], expected + "Execution Error # 61  Disk full\n");
  EXPECT_EQ(output.ReadAll(), "SRV>:Vortane ran at (21:04:33)  70 Files  processed\n");
}

}  // namespace
}  // namespace vortane
