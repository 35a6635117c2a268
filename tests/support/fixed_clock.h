#pragma once

#include "platform/clock.h"

namespace vortane::testing {

// A clock that stands still until told otherwise.
class FixedClock : public Clock {
 public:
  explicit FixedClock(ClockReading reading = {1994, 3, 14, 12, 5, 0, 0}) : reading_(reading) {}
  ClockReading Now() override { return reading_; }
  void Set(const ClockReading& reading) { reading_ = reading; }

 private:
  ClockReading reading_;
};

}  // namespace vortane::testing
