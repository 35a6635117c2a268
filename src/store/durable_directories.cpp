#include "store/durable_directories.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>

#include "base/failure.h"
#include "base/host_failure_codes.h"

namespace vortane {

void DurableDirectories::RecordWritten(const std::string& directory) {
  // Mostly the one recorded last.
  if (last_ < written_.size() && written_[last_] == directory) return;
  const auto found = std::find(written_.begin(), written_.end(), directory);
  last_ = static_cast<std::size_t>(found - written_.begin());
  if (found == written_.end()) written_.push_back(directory);
}

FailureCode DurableDirectories::FlushWritten() {
  std::vector<std::uint64_t> synced_devices;
  while (!written_.empty()) {
    const std::string& directory = written_.back();
    // Directories on one file system share its flush.
    HostStat stat;
    const HostError unknown = ErrorOf(host_.Stat(directory, &stat));
    if (unknown) {
      return IsDirectoryMissing(unknown) ? FailureCode{kPathNotFound} : SearchFailureCode(unknown);
    }
    if (std::find(synced_devices.begin(), synced_devices.end(), stat.device) !=
        synced_devices.end()) {
      written_.pop_back();
      continue;
    }
    const int fd = host_.Open(directory, O_RDONLY | O_DIRECTORY, 0);
    if (const HostError error = ErrorOf(fd)) {
      return IsDirectoryMissing(error) ? FailureCode{kPathNotFound} : WriteOutFailureCode(error);
    }
    const HostError synced = ErrorOf(host_.SyncFileSystem(fd));
    host_.Close(fd);
    if (synced) return WriteOutFailureCode(synced);
    synced_devices.push_back(stat.device);
    written_.pop_back();
  }
  return {};
}

void DurableDirectories::Flush() {
  if (const FailureCode failure = FlushWritten()) RaiseFailure(failure);
}

}  // namespace vortane
