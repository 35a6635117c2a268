#pragma once

#include <cstdint>
#include <string>

#include "support/forwarding_host_files.h"

namespace vortane::testing {

// The host with every device number it reports shifted, as when the station's
// file system is mounted from another device after a reboot.
class ShiftedDeviceHostFiles : public ForwardingHostFiles {
 public:
  ShiftedDeviceHostFiles(HostFiles& inner, std::uint64_t shift)
      : ForwardingHostFiles(inner), shift_(shift) {}

  int Stat(const std::string& path, HostStat* stat) override {
    const int result = Inner().Stat(path, stat);
    if (result == 0) stat->device += shift_;
    return result;
  }

 private:
  std::uint64_t shift_;
};

}  // namespace vortane::testing
