#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/numbered_host_files.h"

namespace vortane::testing {

// Passes every call on and keeps a record of it, numbered like the
// fault-injecting host, and of the bytes read from each path.
class RecordingHostFiles : public NumberedHostFiles {
 public:
  explicit RecordingHostFiles(HostFiles& inner) : NumberedHostFiles(inner) {}

  const std::vector<RecordedCall>& Calls() const { return calls_; }
  // By the path the descriptor was opened with.
  std::uint64_t BytesReadFrom(const std::string& path) const {
    const auto found = bytes_read_.find(path);
    return found == bytes_read_.end() ? 0 : found->second;
  }
  std::uint64_t BytesRead() const {
    std::uint64_t total = 0;
    for (const auto& [path, bytes] : bytes_read_) total += bytes;
    return total;
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    const long result = NumberedHostFiles::Read(fd, buffer, count);
    if (result > 0) bytes_read_[calls_.back().path] += static_cast<std::uint64_t>(result);
    return result;
  }

 protected:
  int OnCall(long, const RecordedCall& call) override {
    calls_.push_back(call);
    return 0;
  }

 private:
  std::vector<RecordedCall> calls_;
  std::map<std::string, std::uint64_t> bytes_read_;
};

}  // namespace vortane::testing
