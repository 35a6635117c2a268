#pragma once

#include <termios.h>

#include <string>

namespace vortane {

// Non-canonical, unechoed input on a terminal for as long as it lives; the
// old modes come back when it ends, and also when the process is ended by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT meanwhile.
class RawInput {
 public:
  // wait_for_byte: reads block until a byte arrives; otherwise they return at once.
  RawInput(int fd, bool wait_for_byte);
  ~RawInput();
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  bool Active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
};

// While it lives, a signal that ends the process first writes these bytes to
// the output (to put the terminal's scroll region and cursor right).
class PendingTerminalRepair {
 public:
  PendingTerminalRepair(int output_fd, const std::string& repair);
  ~PendingTerminalRepair();
  PendingTerminalRepair(const PendingTerminalRepair&) = delete;
  PendingTerminalRepair& operator=(const PendingTerminalRepair&) = delete;
};

// Writes all bytes, retrying after interruptions; a terminal that refuses
// them is left as it is.
void WriteAllBytes(int fd, const std::string& bytes);

}  // namespace vortane
