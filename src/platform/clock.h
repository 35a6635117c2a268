#pragma once

namespace vortane {

// Local date and time of day to hundredths of a second.
struct ClockReading {
  int year = 1994;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() = 0;
};

}  // namespace vortane
