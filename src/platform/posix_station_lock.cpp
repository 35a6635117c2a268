/*
 * Holds a station for one process by an flock on its directory. Take opens the directory once and
 * tries the lock; when another holder has it, AwaitRelease tries again on the same descriptor, so
 * Take must come first.
 */
#include "platform/posix_station_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace vortane {
namespace {

constexpr std::chrono::milliseconds kRetryPause{100};

}  // namespace

PosixStationLock::PosixStationLock(std::string station_directory)
    : station_directory_(std::move(station_directory)) {}

PosixStationLock::~PosixStationLock() {
  // Closing the descriptor gives up the lock.
  if (descriptor_ >= 0) ::close(descriptor_);
}

int PosixStationLock::Take() {
  if (descriptor_ < 0) {
    descriptor_ = ::open(station_directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) return -errno;
  }
  return TryOnce();
}

int PosixStationLock::AwaitRelease(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const int result = TryOnce();
    // Only a lock held elsewhere is waited for; another error ends the wait at once. With 0
    // seconds there is still one try.
    if (result != -EWOULDBLOCK) return result;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return result;
    // The last sleep is cut to the time left, so a final try falls at the deadline.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
  }
}

int PosixStationLock::TryOnce() {
  if (descriptor_ < 0) return -EBADF;
  int result;
  do {
    result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? -errno : 0;
}

}  // namespace vortane
