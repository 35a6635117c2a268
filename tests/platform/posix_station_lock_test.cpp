/*
 * Checks that one lock object at a time can hold a station directory, and that the lock ends with
 * its object.
 */
#include "platform/posix_station_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

TEST(PosixStationLockTest, OneHolderAtATimeUntilItGoes) {
  ScratchDirectory station("vortane-lock");
  auto first = std::make_unique<PosixStationLock>(station.Directory());
  PosixStationLock second(station.Directory());

  EXPECT_EQ(first->Take(), 0);
  EXPECT_EQ(first->Take(), 0);  // taking it again keeps it
  EXPECT_EQ(second.Take(), -EWOULDBLOCK);
  EXPECT_EQ(second.AwaitRelease(0), -EWOULDBLOCK);
  // Destroying the holder is what releases the lock, hence the unique_ptr; AwaitRelease on the
  // second then succeeds.
  first.reset();
  EXPECT_EQ(second.AwaitRelease(1), 0);
  EXPECT_TRUE(station.Names().empty());  // no lock file
}

TEST(PosixStationLockTest, MissingStationCannotBeLocked) {
  ScratchDirectory station("vortane-lock");
  PosixStationLock lock(station.PathOf("GONE"));
  EXPECT_EQ(lock.Take(), -ENOENT);
  // After the failed Take there is no open descriptor to wait on, so the error is EBADF, not
  // EWOULDBLOCK.
  EXPECT_EQ(lock.AwaitRelease(0), -EBADF);
}

}  // namespace
}  // namespace vortane::testing
