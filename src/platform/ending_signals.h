#pragma once

#include <termios.h>

#include <string>

namespace vortane {

// The one handler of the signals that end the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT). Before the signal ends the process it removes the hidden
// files the process is writing, puts the terminal's modes back and writes
// the bytes that repair the terminal's screen. A signal the process was
// started with ignored stays ignored.

// A hidden file to be removed should a signal end the process; the table
// is fixed, and a file beyond it is left for a later run to remove.
void RemoveOnSignal(const std::string& path);
void KeepOnSignal(const std::string& path);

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
