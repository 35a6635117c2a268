#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"

namespace vortane {

// The directories written since the last flush, and the flush that puts
// them on stable storage: one per file system they lie on.
class DurableDirectories {
 public:
  explicit DurableDirectories(HostFiles& host) : host_(host) {}
  void RecordWritten(const std::string& directory);
  bool AnyWritten() const { return !written_.empty(); }
  // Gives the failure of a directory that cannot be found or flushed; the
  // directories not yet flushed stay recorded.
  [[nodiscard]] FailureCode FlushWritten();
  // FlushWritten as a step of its own, which fails with the failure.
  void Flush();

 private:
  HostFiles& host_;
  std::vector<std::string> written_;
  std::size_t last_ = 0;  // where the directory recorded last is
};

}  // namespace vortane
