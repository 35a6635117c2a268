#pragma once

#include <vector>

#include "support/numbered_host_files.h"

namespace vortane::testing {

// Passes every call on and keeps a record of it, numbered like the
// fault-injecting host.
class RecordingHostFiles : public NumberedHostFiles {
 public:
  explicit RecordingHostFiles(HostFiles& inner) : NumberedHostFiles(inner) {}

  const std::vector<RecordedCall>& Calls() const { return calls_; }

 protected:
  int OnCall(long, const RecordedCall& call) override {
    calls_.push_back(call);
    return 0;
  }

 private:
  std::vector<RecordedCall> calls_;
};

}  // namespace vortane::testing
