#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host_files.h"
#include "platform/screen_model.h"
#include "support/fixed_clock.h"
#include "support/scratch_directory.h"

namespace vortane::testing {

// Lines for standard error, kept for the test to look at.
class RecordedErrors : public StandardError {
 public:
  void WriteLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

class NoKeyWait : public KeyWait {
 public:
  bool Interactive() override { return false; }
  void WaitForKey() override { ++waits; }
  int waits = 0;
};

// A scratch station directory with a host over it: the real file system
// rooted at the directory, a screen model and a clock that stands still.
class TempStation : public ScratchDirectory {
 public:
  TempStation()
      : ScratchDirectory("vortane-station"),
        host_files_(std::make_unique<PosixHostFiles>(Directory())) {}

  void MakeReadOnly(const std::string& name) const { ::chmod(PathOf(name).c_str(), 0444); }

  // Names in the directory, hidden ones included, sorted, one per line.
  std::string Listing(const std::string& name = "") const {
    std::string result;
    for (const auto& each : Names(name)) result += each + "\n";
    return result;
  }

  HostFiles& Files() { return *host_files_; }
  ScreenModel& Screen() { return screen_; }
  FixedClock& Time() { return clock_; }
  NoKeyWait& Keys() { return keys_; }
  RecordedErrors& Errors() { return errors_; }
  Host MakeHost() { return MakeHost(*host_files_); }
  Host MakeHost(HostFiles& files) {
    return Host{files, screen_, clock_, keys_, UnsharedStation::Instance(), errors_};
  }

 private:
  std::unique_ptr<PosixHostFiles> host_files_;
  ScreenModel screen_;
  FixedClock clock_;
  NoKeyWait keys_;
  RecordedErrors errors_;
};

}  // namespace vortane::testing
