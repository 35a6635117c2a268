/*
 * Checks a wrapper over a station's host files that counts calls and makes chosen ones fail. A
 * fault is set first and the calls follow; the wrapper matches them by number, kind or path,
 * returns the negated error and passes other calls on to the real files. The last test runs in a
 * child process, as the fault there kills the caller.
 */
#include "support/fault_injecting_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_station.h"

namespace vortane::testing {
namespace {

class FaultInjectingHostFilesTest : public ::testing::Test {
 protected:
  int OpenNew(const std::string& name) {
    return host_.Open(station_.PathOf(name), O_WRONLY | O_CREAT, 0644);
  }

  TempStation station_;
  FaultInjectingHostFiles host_{station_.Files()};
};

TEST_F(FaultInjectingHostFilesTest, CountsAndFailsTheNthCall) {
  HostStat stat;
  host_.FailCall(2, EIO);
  EXPECT_EQ(host_.Stat(station_.Directory(), &stat), 0);
  EXPECT_EQ(host_.Stat(station_.Directory(), &stat), -EIO);
  EXPECT_EQ(host_.Stat(station_.Directory(), &stat), 0);
  std::string path;
  EXPECT_EQ(host_.WorkingDirectory(&path), 0);
  EXPECT_EQ(path, station_.Directory());
  // A failed call counts like the others: three Stat calls and one WorkingDirectory make 4.
  EXPECT_EQ(host_.CallCount(), 4);
  EXPECT_EQ(host_.CallCount(HostCall::kStat), 3);
  EXPECT_EQ(host_.CallCount(HostCall::kRead), 0);
}

TEST_F(FaultInjectingHostFilesTest, FailsEveryCallFromTheNthOn) {
  HostStat stat;
  host_.FailFromCall(2, EIO);
  EXPECT_EQ(host_.Stat(station_.Directory(), &stat), 0);
  EXPECT_EQ(host_.Stat(station_.Directory(), &stat), -EIO);
  EXPECT_EQ(OpenNew("NEVER.TXT"), -EIO);
  EXPECT_FALSE(station_.Exists("NEVER.TXT"));
  host_.ClearFaults();
  EXPECT_EQ(host_.Stat(station_.Directory(), &stat), 0);
}

TEST_F(FaultInjectingHostFilesTest, FailsEveryCallOfAKindOptionallyByPath) {
  host_.FailEveryOn(HostCall::kWrite, "LOG", EIO);
  host_.FailEvery(HostCall::kUnlink, EPERM);
  const int log = OpenNew("ERROR.LOG");
  const int other = OpenNew("OTHER.TXT");
  ASSERT_GE(log, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(host_.Write(log, "x", 1), -EIO);  // by the path the descriptor was opened with
  EXPECT_EQ(host_.Write(other, "x", 1), 1);
  EXPECT_EQ(host_.Unlink(station_.PathOf("OTHER.TXT")), -EPERM);
  host_.ClearFaults();
  EXPECT_EQ(host_.Write(log, "x", 1), 1);
  EXPECT_EQ(host_.Unlink(station_.PathOf("OTHER.TXT")), 0);
  host_.Close(log);
  host_.Close(other);
  EXPECT_EQ(station_.ReadFile("ERROR.LOG"), "x");
}

TEST_F(FaultInjectingHostFilesTest, AFullDiskWritesHalfThenFails) {
  const int fd = OpenNew("FULL.TXT");
  // The count runs on from the open, so the next call is CallCount() + 1. With ENOSPC the chosen
  // write takes half, 3 of 6 bytes, and the write after it gets the error; the third goes through
  // again.
  host_.FailCall(host_.CallCount() + 1, ENOSPC);
  EXPECT_EQ(host_.Write(fd, "abcdef", 6), 3);
  EXPECT_EQ(host_.Write(fd, "def", 3), -ENOSPC);
  EXPECT_EQ(host_.Write(fd, "def", 3), 3);
  host_.Close(fd);
  EXPECT_EQ(station_.ReadFile("FULL.TXT"), "abcdef");
}

TEST_F(FaultInjectingHostFilesTest, KillsTheProcessAtACall) {
  const pid_t child = fork();
  if (child == 0) {
    FaultInjectingHostFiles host(station_.Files());
    host.KillAtCall(2);
    // Call 1 is carried out and makes the file; call 2, the write, is killed before a byte
    // arrives, which leaves K.TXT there and empty.
    const int fd = host.Open(station_.PathOf("K.TXT"), O_WRONLY | O_CREAT, 0644);
    host.Write(fd, "never", 5);
    // Reached only if the kill did not happen. _exit keeps the child from running the rest of the
    // tests, and the parent then sees a normal end instead of SIGKILL.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(station_.ReadFile("K.TXT"), "");
}

}  // namespace
}  // namespace vortane::testing
