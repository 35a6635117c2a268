#pragma once

#include <termios.h>

#include <string>

namespace vortane {

// The one handler of the signals that end the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT). Before the signal ends the process it puts the
// terminal's modes back and writes the bytes that repair the terminal's
// screen; files are left as they are, for the next run. A signal the process
// was started with ignored stays ignored.

// The terminal modes to put back on fd; cleared by fd -1.
void RestoreModesOnSignal(int fd, const termios& modes);
// Bytes to write to fd; cleared by fd -1.
void RepairTerminalOnSignal(int fd, const std::string& repair);

// Keeps the ending signals away while it lives.
class BlockEndingSignals {
 public:
  BlockEndingSignals();
  ~BlockEndingSignals();
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace vortane
