#pragma once

#include "platform/clock.h"

namespace vortane {

// The host's local date and time.
class SystemClock : public Clock {
 public:
  ClockReading Now() override;
};

}  // namespace vortane
