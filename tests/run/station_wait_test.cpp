#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "state/run_state.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

// A lock that another run holds, or that cannot be taken; waiting costs no
// time.
class HeldStationLock : public StationLock {
 public:
  explicit HeldStationLock(int take_result, int await_result = 0)
      : take_result_(take_result), await_result_(await_result) {}
  int Take() override { return take_result_; }
  int AwaitRelease(int seconds) override {
    waited_seconds = seconds;
    return await_result_;
  }
  // Stays 0 if the run never waits, so the expected 60 also proves that AwaitRelease was called.
  int waited_seconds = 0;

 private:
  int take_result_;
  int await_result_;
};

class StationWaitTest : public ::testing::Test {
 protected:
  StationWaitTest() {
    station_.WriteFile("VORTANE.MSG", CaptureMessage("QB1AAA", "One", {"a"}));
    station_.Screen().SetCursor(10, 5);
  }
  // The host is built anew for each run because the lock is handed to it at construction.
  int Run(HeldStationLock& lock) {
    Host host{station_.Files(), station_.Screen(), station_.Time(), station_.Keys(), lock};
    return RunVortane(host, "");
  }
  std::string Waiting() const {
    return "SRV>:Vortane V2.13F waiting for another run in " + station_.Directory();
  }
  WholeRun station_;
};

// A wait that ends with 0 gives the run the lock, and it goes on as usual: the capture file is
// filed as message 001 and removed.
TEST_F(StationWaitTest, RunThatWaitedFilesWhatTheRunBeforeItLeft) {
  HeldStationLock lock(-EWOULDBLOCK, 0);

  EXPECT_EQ(Run(lock), kExitNormal);

  EXPECT_EQ(lock.waited_seconds, 60);
  EXPECT_TRUE(station_.Exists("BBS/DATA/DATA.001"));
  EXPECT_FALSE(station_.Exists("VORTANE.MSG"));
}

TEST_F(StationWaitTest, RunThatWaitedForNothingEndsQuietlyWithTheCursorBack) {
  // A cursor that starts on row 24 would come back onto the status line, so the run puts it back
  // on row 25 in the same column.
  station_.Screen().SetCursor(24, 7);
  std::filesystem::remove(station_.PathOf("VORTANE.MSG"));
  HeldStationLock lock(-EWOULDBLOCK, 0);

  EXPECT_EQ(Run(lock), kExitNormal);

  EXPECT_EQ(station_.Screen().RowText(24).substr(0, Waiting().size()), Waiting());
  EXPECT_EQ(station_.Screen().Cursor().row, 25);
  EXPECT_EQ(station_.Screen().Cursor().column, 7);
  EXPECT_EQ(station_.Listing(), "BBS\nHALDREN.CFG\n");
}

struct LockRefusal {
  const char* name;
  int take_result;
  // Matters only after -EWOULDBLOCK from Take. The case cannot_be_taken has 0 here and must still
  // end with status 255.
  int await_result;
  int exit_status;
  std::string message;  // after the directory
};

// GoogleTest finds this by its argument type and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const LockRefusal& each, std::ostream* out) { *out << each.name; }

class StationLockRefusalTest : public StationWaitTest,
                               public ::testing::WithParamInterface<LockRefusal> {};

TEST_P(StationLockRefusalTest, RunWithoutTheLockTouchesNoFile) {
  const LockRefusal& refusal = GetParam();
  const std::string before = station_.Listing() + station_.Listing("BBS/DATA");
  HeldStationLock lock(refusal.take_result, refusal.await_result);

  EXPECT_EQ(Run(lock), refusal.exit_status);

  EXPECT_EQ(station_.Listing() + station_.Listing("BBS/DATA"), before);
  std::string shown;
  // The rows are joined without a separator so that a message running over the end of a row is
  // still found in one piece.
  for (int row = 1; row <= 25; ++row) shown += station_.Screen().RowText(row);
  EXPECT_NE(shown.find(station_.Directory() + refusal.message), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Refusals, StationLockRefusalTest,
                         ::testing::Values(LockRefusal{"still_held_after_a_minute", -EWOULDBLOCK,
                                                       -EWOULDBLOCK, 75,
                                                       " after 60 seconds, nothing done"},
                                           LockRefusal{"cannot_be_taken", -EACCES, 0, 255,
                                                       " (Permission denied), nothing done"},
                                           LockRefusal{"fails_while_waiting", -EWOULDBLOCK, -ENOLCK,
                                                       255, " (No locks available)"}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace vortane::testing
