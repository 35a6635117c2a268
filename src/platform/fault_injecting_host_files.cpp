/*
 * Passes host file calls on to inner_, but first lets each one be counted and given a planned
 * failure or a kill. The usual path is the same: Begin numbers the call and returns the error to
 * fail with, and only on 0 does the inner host see it. Write and Close depart from this, since a
 * failing write may still put down bytes and a failing close still closes. Open ties a path to its
 * descriptor so that later calls on that number can be matched by path; Close drops the tie.
 */
#include "platform/fault_injecting_host_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

namespace vortane {
namespace {

constexpr long kPageSize = 4096;

}  // namespace

// A kill stops a write to a file only between two pages of the file: the
// page boundary nearest the middle of the bytes, or none, when they all lie
// within one page.
std::size_t FaultInjectingHostFiles::TornWriteLength(int fd, std::size_t count) {
  // Asked of inner_ directly, so this seek is not numbered and cannot be failed. A descriptor
  // without a position, such as a pipe, has no pages to go by and is cut at half the bytes.
  const long offset = inner_.Seek(fd, 0, SEEK_CUR);
  if (offset < 0) return count / 2;
  const long end = offset + static_cast<long>(count);
  const long middle = offset + static_cast<long>(count / 2);
  // Rounds the middle to the nearest page boundary: offset 1000 and count 10000 give middle 6000
  // and boundary 4096, so 3096 bytes are written. With offset 100 and count 3000 the boundary goes
  // from 0 to 4096, which is past the end at 3100, then back to 0, and all 3000 are written.
  long boundary = (middle + kPageSize / 2) / kPageSize * kPageSize;
  if (boundary <= offset) boundary += kPageSize;
  if (boundary >= end) boundary -= kPageSize;
  if (boundary <= offset) return count;
  return static_cast<std::size_t>(boundary - offset);
}

FaultInjectingHostFiles::FaultInjectingHostFiles(HostFiles& inner) : inner_(inner) {}

long FaultInjectingHostFiles::CallCount(HostCall kind) const {
  const auto found = kind_counts_.find(kind);
  return found == kind_counts_.end() ? 0 : found->second;
}

void FaultInjectingHostFiles::FailCall(long n, int error) { failing_calls_[n] = error; }

void FaultInjectingHostFiles::FailFromCall(long n, int error) {
  failing_from_call_ = n;
  failing_from_error_ = error;
}

void FaultInjectingHostFiles::FailEvery(HostCall kind, int error) {
  // An empty path_part matches every call of the kind, also one that has no path.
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

void FaultInjectingHostFiles::ClearFaults() {
  // The call counts and descriptor paths stay, so a call number planned afterwards still counts
  // from the first call.
  failing_calls_.clear();
  failing_from_call_ = 0;
  kind_faults_.clear();
  kill_at_call_ = 0;
  kill_halfway_ = false;
  pending_write_errors_.clear();
}

int FaultInjectingHostFiles::Begin(HostCall kind, const std::string& path,
                                   const std::string& other_path) {
  ++call_count_;
  ++kind_counts_[kind];
  // The halfway kill of a Write is left to Write itself, which must first put down part of the
  // bytes.
  if (kill_at_call_ != 0 && call_count_ == kill_at_call_ &&
      !(kill_halfway_ && kind == HostCall::kWrite)) {
    std::raise(kill_signal_);
  }
  // The order decides when several faults fit: the call's own number, then the range from a call
  // on, then the kind faults in the order they were added.
  const auto numbered = failing_calls_.find(call_count_);
  if (numbered != failing_calls_.end()) return numbered->second;
  if (failing_from_call_ != 0 && call_count_ >= failing_from_call_) return failing_from_error_;
  for (const KindFault& fault : kind_faults_) {
    if (fault.kind != kind) continue;
    if (fault.path_part.empty() || path.find(fault.path_part) != std::string::npos ||
        other_path.find(fault.path_part) != std::string::npos) {
      return fault.error;
    }
  }
  return 0;
}

std::string FaultInjectingHostFiles::PathOf(int fd) const {
  const auto found = descriptor_paths_.find(fd);
  return found == descriptor_paths_.end() ? std::string() : found->second;
}

int FaultInjectingHostFiles::Open(const std::string& path, int flags, int mode) {
  if (const int error = Begin(HostCall::kOpen, path)) return -error;
  const int fd = inner_.Open(path, flags, mode);
  if (fd >= 0) descriptor_paths_[fd] = path;
  return fd;
}

long FaultInjectingHostFiles::Read(int fd, void* buffer, std::size_t count) {
  if (const int error = Begin(HostCall::kRead, PathOf(fd))) return -error;
  return inner_.Read(fd, buffer, count);
}

long FaultInjectingHostFiles::Write(int fd, const void* buffer, std::size_t count) {
  const int error = Begin(HostCall::kWrite, PathOf(fd));
  if (kill_halfway_ && call_count_ == kill_at_call_) {
    inner_.Write(fd, buffer, TornWriteLength(fd, count));
    std::raise(SIGKILL);
  }
  // An error owed from a half-done write comes before a fault planned for this call, and is given
  // once: the write after it goes by Begin's answer again.
  const auto pending = pending_write_errors_.find(fd);
  if (pending != pending_write_errors_.end()) {
    const int pending_error = pending->second;
    pending_write_errors_.erase(pending);
    return -pending_error;
  }
  if (error == 0) return inner_.Write(fd, buffer, count);
  if ((error == ENOSPC || error == EDQUOT) && count > 1) {
    // With count 9 and ENOSPC, 4 bytes are written and 4 is returned; the next Write on fd gives
    // -ENOSPC. If the inner write itself fails, nothing is owed.
    const long written = inner_.Write(fd, buffer, count / 2);
    if (written < 0) return written;
    pending_write_errors_[fd] = error;
    return written;
  }
  return -error;
}

long FaultInjectingHostFiles::Seek(int fd, long offset, int whence) {
  if (const int error = Begin(HostCall::kSeek, PathOf(fd))) return -error;
  return inner_.Seek(fd, offset, whence);
}

int FaultInjectingHostFiles::Truncate(int fd, long length) {
  if (const int error = Begin(HostCall::kTruncate, PathOf(fd))) return -error;
  return inner_.Truncate(fd, length);
}

int FaultInjectingHostFiles::Close(int fd) {
  const int error = Begin(HostCall::kClose, PathOf(fd));
  // A failed close still releases the descriptor, as on the host.
  const int result = inner_.Close(fd);
  descriptor_paths_.erase(fd);
  // The host gives descriptor numbers out again; an error left here would hit the next file opened
  // under this number.
  pending_write_errors_.erase(fd);
  return error != 0 ? -error : result;
}

int FaultInjectingHostFiles::Fsync(int fd) {
  if (const int error = Begin(HostCall::kFsync, PathOf(fd))) return -error;
  return inner_.Fsync(fd);
}

int FaultInjectingHostFiles::SyncFileSystem(int fd) {
  if (const int error = Begin(HostCall::kSyncFileSystem, PathOf(fd))) return -error;
  return inner_.SyncFileSystem(fd);
}

int FaultInjectingHostFiles::Rename(const std::string& from, const std::string& to) {
  if (const int error = Begin(HostCall::kRename, from, to)) return -error;
  return inner_.Rename(from, to);
}

int FaultInjectingHostFiles::Unlink(const std::string& path) {
  if (const int error = Begin(HostCall::kUnlink, path)) return -error;
  return inner_.Unlink(path);
}

int FaultInjectingHostFiles::Stat(const std::string& path, HostStat* stat) {
  if (const int error = Begin(HostCall::kStat, path)) return -error;
  return inner_.Stat(path, stat);
}

int FaultInjectingHostFiles::ListDirectory(const std::string& path,
                                           std::vector<std::string>* names) {
  if (const int error = Begin(HostCall::kListDirectory, path)) return -error;
  return inner_.ListDirectory(path, names);
}

int FaultInjectingHostFiles::WorkingDirectory(std::string* path) {
  // With no path to match, only faults by number or for the whole kind reach this call.
  if (const int error = Begin(HostCall::kWorkingDirectory, std::string())) return -error;
  return inner_.WorkingDirectory(path);
}

int FaultInjectingHostFiles::StatOpen(int fd, HostStat* stat) {
  if (const int error = Begin(HostCall::kStatOpen, PathOf(fd))) return -error;
  return inner_.StatOpen(fd, stat);
}

}  // namespace vortane
