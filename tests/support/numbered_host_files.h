#pragma once

#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

#include "support/forwarding_host_files.h"

namespace vortane::testing {

enum class HostCall {
  kOpen,
  kRead,
  kWrite,
  kWriteAt,
  kSeek,
  kTruncate,
  kClose,
  kFsync,
  kSyncFileSystem,
  kRename,
  kExchange,
  kUnlink,
  kStat,
  kStatEntry,
  kListDirectory,
  kWorkingDirectory,
  kStatOpen,
};

// One host call of a run, as a numbering host sees it.
struct RecordedCall {
  HostCall kind;
  std::string path;  // for a call on a descriptor, the path it was opened with
  std::string other_path;
  int flags = 0;  // of the Open that made the descriptor
  int fd = -1;    // for a call on a descriptor
};

// Passes every file call on and numbers it, from 1 in the order the calls
// are made; before each, OnCall may fail it. The doubles of the sweeps
// derive from it and override OnCall and the few calls they change.
class NumberedHostFiles : public ForwardingHostFiles {
 public:
  explicit NumberedHostFiles(HostFiles& inner) : ForwardingHostFiles(inner) {}

  long CallCount() const { return call_count_; }
  long CallCount(HostCall kind) const {
    const auto found = kind_counts_.find(kind);
    return found == kind_counts_.end() ? 0 : found->second;
  }

  int Open(const std::string& path, int flags, int mode) override {
    if (const int error = Begin({HostCall::kOpen, path, {}, flags})) return -error;
    const int fd = Inner().Open(path, flags, mode);
    if (fd >= 0) descriptors_[fd] = {path, flags};
    return fd;
  }
  long Read(int fd, void* buffer, std::size_t count) override {
    if (const int error = BeginOn(HostCall::kRead, fd)) return -error;
    return Inner().Read(fd, buffer, count);
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    if (const int error = BeginOn(HostCall::kWrite, fd)) return -error;
    return Inner().Write(fd, buffer, count);
  }
  long WriteAt(int fd, const void* buffer, std::size_t count, long offset) override {
    if (const int error = BeginOn(HostCall::kWriteAt, fd)) return -error;
    return Inner().WriteAt(fd, buffer, count, offset);
  }
  long Seek(int fd, long offset, int whence) override {
    if (const int error = BeginOn(HostCall::kSeek, fd)) return -error;
    return Inner().Seek(fd, offset, whence);
  }
  int Truncate(int fd, long length) override {
    if (const int error = BeginOn(HostCall::kTruncate, fd)) return -error;
    return Inner().Truncate(fd, length);
  }
  // A failed close still releases the descriptor, as on the host.
  int Close(int fd) override {
    const int error = BeginOn(HostCall::kClose, fd);
    const int result = Inner().Close(fd);
    descriptors_.erase(fd);
    return error != 0 ? -error : result;
  }
  int Fsync(int fd) override {
    if (const int error = BeginOn(HostCall::kFsync, fd)) return -error;
    return Inner().Fsync(fd);
  }
  int SyncFileSystem(int fd) override {
    if (const int error = BeginOn(HostCall::kSyncFileSystem, fd)) return -error;
    return Inner().SyncFileSystem(fd);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (const int error = Begin({HostCall::kRename, from, to, 0})) return -error;
    return Inner().Rename(from, to);
  }
  int Exchange(const std::string& from, const std::string& to) override {
    if (const int error = Begin({HostCall::kExchange, from, to, 0})) return -error;
    return Inner().Exchange(from, to);
  }
  int Unlink(const std::string& path) override {
    if (const int error = Begin({HostCall::kUnlink, path, {}, 0})) return -error;
    return Inner().Unlink(path);
  }
  int Stat(const std::string& path, HostStat* stat) override {
    if (const int error = Begin({HostCall::kStat, path, {}, 0})) return -error;
    return Inner().Stat(path, stat);
  }
  int StatEntry(const std::string& path, HostStat* stat) override {
    if (const int error = Begin({HostCall::kStatEntry, path, {}, 0})) return -error;
    return Inner().StatEntry(path, stat);
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    if (const int error = Begin({HostCall::kListDirectory, path, {}, 0})) return -error;
    return Inner().ListDirectory(path, names);
  }
  int WorkingDirectory(std::string* path) override {
    if (const int error = Begin({HostCall::kWorkingDirectory, {}, {}, 0})) return -error;
    return Inner().WorkingDirectory(path);
  }
  int StatOpen(int fd, HostStat* stat) override {
    if (const int error = BeginOn(HostCall::kStatOpen, fd)) return -error;
    return Inner().StatOpen(fd, stat);
  }

 protected:
  // Call number n is about to be made: the error to fail it with, or 0.
  virtual int OnCall(long n, const RecordedCall& call) = 0;

  // Numbers a call and asks OnCall about it.
  int Begin(const RecordedCall& call) {
    ++call_count_;
    ++kind_counts_[call.kind];
    return OnCall(call_count_, call);
  }
  int BeginOn(HostCall kind, int fd) {
    const Descriptor& descriptor = descriptors_[fd];
    return Begin({kind, descriptor.path, {}, descriptor.flags, fd});
  }

 private:
  struct Descriptor {
    std::string path;
    int flags = 0;
  };

  long call_count_ = 0;
  std::map<HostCall, long> kind_counts_;
  std::map<int, Descriptor> descriptors_;
};

}  // namespace vortane::testing
