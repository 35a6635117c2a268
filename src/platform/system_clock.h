#pragma once

#include <ctime>

#include "platform/clock.h"

namespace vortane {

// The host's local date and time.
class SystemClock : public Clock {
 public:
  ClockReading Now() override;

 private:
  // The local time of the second read last: a run reads the clock for each
  // message it files, many in one second.
  bool second_known_ = false;
  std::time_t known_second_ = 0;
  ClockReading known_reading_;
};

}  // namespace vortane
