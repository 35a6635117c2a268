#pragma once

namespace vortane {

// The lock that keeps a second run out of the station (the working
// directory) while one files in it.
// Both calls return 0 when the lock is held, -EWOULDBLOCK while another run
// holds it, or another -errno when it cannot be taken at all. Once taken it
// is held until the lock record goes.
class StationLock {
 public:
  virtual ~StationLock() = default;
  // Tries once, without waiting.
  virtual int Take() = 0;
  // After a Take that found it held: waits up to the seconds given.
  virtual int AwaitRelease(int seconds) = 0;
};

// A station no other run shares: the lock is always free.
class UnsharedStation : public StationLock {
 public:
  int Take() override { return 0; }
  int AwaitRelease(int) override { return 0; }
  static UnsharedStation& Instance() {
    static UnsharedStation station;
    return station;
  }
};

}  // namespace vortane
