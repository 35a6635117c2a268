/*
 * Changes a terminal's input modes for a scope, registers what has to be undone if a signal ends
 * the process meanwhile, and writes strings out in full.
 */
#include "platform/terminal_modes.h"

#include <unistd.h>

#include <cerrno>

#include "platform/ending_signals.h"

namespace vortane {

RawInput::RawInput(int fd, bool wait_for_byte) : fd_(fd) {
  if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  // Signals stay on: an interrupt still ends the run, through the handler.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = wait_for_byte ? 1 : 0;
  raw.c_cc[VTIME] = 0;
  BlockEndingSignals blocked;
  // Registered before the modes change, so a signal that ends the process after tcsetattr finds
  // what to restore; if tcsetattr fails, the registration is dropped again.
  RestoreModesOnSignal(fd_, saved_);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    RestoreModesOnSignal(-1, saved_);
    return;
  }
  active_ = true;
}

RawInput::~RawInput() {
  if (!active_) return;
  BlockEndingSignals blocked;
  while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  RestoreModesOnSignal(-1, saved_);
}

PendingTerminalRepair::PendingTerminalRepair(int output_fd, const std::string& repair) {
  RepairTerminalOnSignal(output_fd, repair);
}

PendingTerminalRepair::~PendingTerminalRepair() { RepairTerminalOnSignal(-1, std::string()); }

void WriteAllBytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    // A write may take only part: when 60 of 100 bytes are taken, the next one starts at offset 60
    // with 40 left.
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace vortane
