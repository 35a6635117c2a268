#pragma once

#include <string>

#include "platform/station_lock.h"

namespace vortane {

// An exclusive flock on the station directory itself, so no lock file is
// needed and the lock goes with the process however it ends.
class PosixStationLock : public StationLock {
 public:
  explicit PosixStationLock(std::string station_directory = ".");
  ~PosixStationLock() override;
  PosixStationLock(const PosixStationLock&) = delete;
  PosixStationLock& operator=(const PosixStationLock&) = delete;

  int Take() override;
  // Tries again every tenth of a second until the time is up.
  int AwaitRelease(int seconds) override;

 private:
  int TryOnce();

  std::string station_directory_;
  int descriptor_ = -1;
};

}  // namespace vortane
