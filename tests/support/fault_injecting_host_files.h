#pragma once

#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/numbered_host_files.h"

namespace vortane::testing {

// Wraps another host, counts every call and fails chosen ones, for failure
// and crash tests. Calls are numbered from 1 in the order they are made.
//
// A failed call does nothing and returns -error, except a failed Write or
// WriteAt with ENOSPC or EDQUOT of more than one byte: like a disk that fills
// up, it writes the first half of the bytes and returns that count, and the
// next write on that descriptor fails with the error.
class FaultInjectingHostFiles : public NumberedHostFiles {
 public:
  explicit FaultInjectingHostFiles(HostFiles& inner) : NumberedHostFiles(inner) {}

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
  // The same, except that a write as call n is stopped in its middle, as a
  // kill stops it: at the page boundary of the file nearest the middle of
  // its bytes, or after all of them when they lie within one page.
  void KillHalfwayThroughCall(long n);
  void ClearFaults();

  long Write(int fd, const void* buffer, std::size_t count) override;
  long WriteAt(int fd, const void* buffer, std::size_t count, long offset) override;
  int Close(int fd) override;

 protected:
  int OnCall(long n, const RecordedCall& call) override;

 private:
  struct KindFault {
    HostCall kind;
    std::string path_part;
    int error;
  };

  std::size_t TornWriteLength(long offset, std::size_t count);
  // A write of the kind through put, which writes the first bytes it is
  // given the count of, at the offset in the file.
  long PutFaulted(HostCall kind, int fd, std::size_t count, long offset,
                  const std::function<long(std::size_t)>& put);

  std::map<long, int> failing_calls_;
  long failing_from_call_ = 0;
  int failing_from_error_ = 0;
  std::vector<KindFault> kind_faults_;
  long kill_at_call_ = 0;
  bool kill_halfway_ = false;
  int kill_signal_ = SIGKILL;
  std::map<int, int> pending_write_errors_;
};

}  // namespace vortane::testing
