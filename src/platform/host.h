#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/key_wait.h"
#include "platform/standard_error.h"
#include "platform/station_lock.h"

namespace vortane {

// Everything of the host that a run touches.
struct Host {
  HostFiles& files;
  Console& console;
  Clock& clock;
  KeyWait& key_wait;
  // Runs in a host of their own (the tests' stations) share it with no one.
  StationLock& station_lock = UnsharedStation::Instance();
  StandardError& standard_error = ProcessStandardError::Instance();
};

}  // namespace vortane
