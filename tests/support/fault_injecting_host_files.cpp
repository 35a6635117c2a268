/*
 * Decides for each file call whether it goes through, fails or kills the process. The setters arm
 * faults that stay in force until ClearFaults, and OnCall checks them against a call's number,
 * kind and paths. Writes go through PutFaulted as well, because only they can be done in part, by
 * a kill or by a filling disk. The error owed after a half write is kept per descriptor until the
 * next write or the close.
 */
#include "support/fault_injecting_host_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

namespace vortane::testing {
namespace {

constexpr long kPageSize = 4096;

}  // namespace

// A kill stops a write to a file only between two pages of the file: the
// page boundary nearest the middle of the bytes, or none, when they all lie
// within one page.
std::size_t FaultInjectingHostFiles::TornWriteLength(long offset, std::size_t count) {
  if (offset < 0) return count / 2;
  const long end = offset + static_cast<long>(count);
  const long middle = offset + static_cast<long>(count / 2);
  // From offset 1000, 10000 bytes have their middle at 6000, which rounds to 4096, so 3096 bytes
  // are written. From offset 10, 4000 bytes round to 0, move up to 4096, past the end at 4010, and
  // back to 0: no boundary lies inside, so all are written.
  long boundary = (middle + kPageSize / 2) / kPageSize * kPageSize;
  if (boundary <= offset) boundary += kPageSize;
  if (boundary >= end) boundary -= kPageSize;
  if (boundary <= offset) return count;
  return static_cast<std::size_t>(boundary - offset);
}

// An error of 0 lets call n through, even inside a FailFromCall range.
void FaultInjectingHostFiles::FailCall(long n, int error) { failing_calls_[n] = error; }

void FaultInjectingHostFiles::FailFromCall(long n, int error) {
  failing_from_call_ = n;
  failing_from_error_ = error;
}

void FaultInjectingHostFiles::FailEvery(HostCall kind, int error) {
  kind_faults_.push_back({kind, std::string(), error});
}

void FaultInjectingHostFiles::FailEveryOn(HostCall kind, std::string path_part, int error) {
  kind_faults_.push_back({kind, std::move(path_part), error});
}

void FaultInjectingHostFiles::KillAtCall(long n, int signal_number) {
  kill_at_call_ = n;
  kill_halfway_ = false;
  kill_signal_ = signal_number;
}

void FaultInjectingHostFiles::KillHalfwayThroughCall(long n) {
  kill_at_call_ = n;
  kill_halfway_ = true;
  kill_signal_ = SIGKILL;
}

// Zero turns a numbered fault off, since calls count from 1.
void FaultInjectingHostFiles::ClearFaults() {
  failing_calls_.clear();
  failing_from_call_ = 0;
  kind_faults_.clear();
  kill_at_call_ = 0;
  kill_halfway_ = false;
  pending_write_errors_.clear();
}

int FaultInjectingHostFiles::OnCall(long n, const RecordedCall& call) {
  // A halfway kill of a write is left to PutFaulted, which must write the first part before the
  // signal.
  if (kill_at_call_ != 0 && n == kill_at_call_ &&
      !(kill_halfway_ && (call.kind == HostCall::kWrite || call.kind == HostCall::kWriteAt))) {
    std::raise(kill_signal_);
  }
  const auto numbered = failing_calls_.find(n);
  if (numbered != failing_calls_.end()) return numbered->second;
  if (failing_from_call_ != 0 && n >= failing_from_call_) return failing_from_error_;
  // The first fault added that matches wins.
  for (const KindFault& fault : kind_faults_) {
    if (fault.kind != call.kind) continue;
    if (fault.path_part.empty() || call.path.find(fault.path_part) != std::string::npos ||
        call.other_path.find(fault.path_part) != std::string::npos) {
      return fault.error;
    }
  }
  return 0;
}

long FaultInjectingHostFiles::Write(int fd, const void* buffer, std::size_t count) {
  // The position is asked of the inner host directly, so that this seek is neither numbered nor
  // failed.
  return PutFaulted(HostCall::kWrite, fd, count, Inner().Seek(fd, 0, SEEK_CUR),
                    [&](std::size_t part) { return Inner().Write(fd, buffer, part); });
}

long FaultInjectingHostFiles::WriteAt(int fd, const void* buffer, std::size_t count, long offset) {
  return PutFaulted(HostCall::kWriteAt, fd, count, offset,
                    [&](std::size_t part) { return Inner().WriteAt(fd, buffer, part, offset); });
}

long FaultInjectingHostFiles::PutFaulted(HostCall kind, int fd, std::size_t count, long offset,
                                         const std::function<long(std::size_t)>& put) {
  const int error = BeginOn(kind, fd);
  if (kill_halfway_ && CallCount() == kill_at_call_) {
    put(TornWriteLength(offset, count));
    std::raise(SIGKILL);
  }
  // An owed error comes before this call's own fault and is paid once.
  const auto pending = pending_write_errors_.find(fd);
  if (pending != pending_write_errors_.end()) {
    const int pending_error = pending->second;
    pending_write_errors_.erase(pending);
    return -pending_error;
  }
  if (error == 0) return put(count);
  // Ten bytes put five and return 5; a single byte has no half to write and fails at once.
  if ((error == ENOSPC || error == EDQUOT) && count > 1) {
    const long written = put(count / 2);
    if (written < 0) return written;
    pending_write_errors_[fd] = error;
    return written;
  }
  return -error;
}

int FaultInjectingHostFiles::Close(int fd) {
  // Descriptor numbers are reused, so an error left here would fail a write to another file.
  pending_write_errors_.erase(fd);
  return NumberedHostFiles::Close(fd);
}

}  // namespace vortane::testing
