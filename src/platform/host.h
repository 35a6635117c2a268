#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/key_wait.h"

namespace vortane {

// Everything of the host that a run touches.
struct Host {
  HostFiles& files;
  Console& console;
  Clock& clock;
  KeyWait& key_wait;
};

}  // namespace vortane
