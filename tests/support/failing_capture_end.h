#pragma once

#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include "support/forwarding_host_files.h"

namespace vortane::testing {

// The host of a disk that fails the read that would meet the end of the
// capture file, every time.
class FailingCaptureEnd : public ForwardingHostFiles {
 public:
  FailingCaptureEnd(HostFiles& inner, std::string capture_path)
      : ForwardingHostFiles(inner), capture_path_(std::move(capture_path)) {}
  int Open(const std::string& path, int flags, int mode) override {
    const int fd = Inner().Open(path, flags, mode);
    if (path == capture_path_) capture_fds_.insert(fd);
    return fd;
  }
  int Close(int fd) override {
    capture_fds_.erase(fd);
    return Inner().Close(fd);
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    const long read = Inner().Read(fd, buffer, count);
    return read == 0 && capture_fds_.count(fd) != 0 ? -EIO : read;
  }

 private:
  std::string capture_path_;
  std::set<int> capture_fds_;
};

}  // namespace vortane::testing
