/*
 * Reads the host clock and breaks it into local date and time fields, converting again only when
 * the second has changed.
 */
#include "platform/system_clock.h"

#include <time.h>

namespace vortane {

ClockReading SystemClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (!second_known_ || now.tv_sec != known_second_) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    ClockReading& reading = known_reading_;
    reading.year = local.tm_year + 1900;
    reading.month = local.tm_mon + 1;
    reading.day = local.tm_mday;
    reading.hour = local.tm_hour;
    reading.minute = local.tm_min;
    // A leap second shows as the last second of its minute.
    reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    second_known_ = true;
    known_second_ = now.tv_sec;
  }
  ClockReading reading = known_reading_;
  // Hundredths are cut, not rounded: 987,654,321 nanoseconds give 98, so the value stays within 0
  // to 99.
  reading.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return reading;
}

}  // namespace vortane
