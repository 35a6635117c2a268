#pragma once

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

enum class HostCall {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kClose,
  kFsync,
  kSyncFileSystem,
  kRename,
  kUnlink,
  kStat,
  kListDirectory,
  kWorkingDirectory,
  kStatOpen,
};

// Wraps another host, counts every call and fails chosen ones, for failure
// and crash tests. Calls are numbered from 1 in the order they are made.
//
// A failed call does nothing and returns -error, except a failed Write with
// ENOSPC or EDQUOT of more than one byte: like a disk that fills up, it
// writes the first half of the bytes and returns that count, and the next
// Write on that descriptor fails with the error.
class FaultInjectingHostFiles : public HostFiles {
 public:
  explicit FaultInjectingHostFiles(HostFiles& inner);

  long CallCount() const { return call_count_; }
  long CallCount(HostCall kind) const;

  void FailCall(long n, int error);
  // Call n and every call after it, as when the disk goes away.
  void FailFromCall(long n, int error);
  void FailEvery(HostCall kind, int error);
  // Only calls whose path holds path_part; a call on a descriptor has the
  // path the descriptor was opened with, a rename both of its paths.
  void FailEveryOn(HostCall kind, std::string path_part, int error);
  // Kills the process with SIGKILL, or another signal, when call n begins
  // (run it in a child).
  void KillAtCall(long n, int signal_number = SIGKILL);
  // The same, except that a Write as call n is stopped in its middle, as a
  // kill stops it: at the page boundary of the file nearest the middle of
  // its bytes, or after all of them when they lie within one page.
  void KillHalfwayThroughCall(long n);
  void ClearFaults();

  int Open(const std::string& path, int flags, int mode) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* buffer, std::size_t count) override;
  long Seek(int fd, long offset, int whence) override;
  int Truncate(int fd, long length) override;
  int Close(int fd) override;
  int Fsync(int fd) override;
  int SyncFileSystem(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Stat(const std::string& path, HostStat* stat) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  int WorkingDirectory(std::string* path) override;
  int StatOpen(int fd, HostStat* stat) override;
  void ForgetDirectories() override { inner_.ForgetDirectories(); }

 private:
  struct KindFault {
    HostCall kind;
    std::string path_part;
    int error;
  };

  // Counts the call; gives the error it is to fail with, or 0.
  int Begin(HostCall kind, const std::string& path, const std::string& other_path = {});
  std::string PathOf(int fd) const;
  std::size_t TornWriteLength(int fd, std::size_t count);

  HostFiles& inner_;
  long call_count_ = 0;
  std::map<HostCall, long> kind_counts_;
  std::map<long, int> failing_calls_;
  long failing_from_call_ = 0;
  int failing_from_error_ = 0;
  std::vector<KindFault> kind_faults_;
  long kill_at_call_ = 0;
  bool kill_halfway_ = false;
  int kill_signal_ = SIGKILL;
  std::map<int, std::string> descriptor_paths_;
  std::map<int, int> pending_write_errors_;
};

}  // namespace vortane
