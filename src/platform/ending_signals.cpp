#include "platform/ending_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace vortane {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler does; changed only with the ending signals blocked.
termios g_saved_modes{};
volatile sig_atomic_t g_modes_fd = -1;
char g_repair[64];
volatile sig_atomic_t g_repair_length = 0;
volatile sig_atomic_t g_repair_fd = -1;

// Only the terminal is put back: what the run was writing stays as it is,
// and the next run finishes or clears it from the journal.
void RestoreAndReraise(int signal_number) {
  const int saved_errno = errno;
  if (g_modes_fd >= 0) tcsetattr(g_modes_fd, TCSANOW, &g_saved_modes);
  if (g_repair_fd >= 0 && g_repair_length > 0) {
    [[maybe_unused]] const ssize_t ignored =
        write(g_repair_fd, g_repair, static_cast<std::size_t>(g_repair_length));
  }
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND: the default action ends the process.
  raise(signal_number);
}

bool g_handler_installed = false;

void InstallHandlerOnce() {
  if (g_handler_installed) return;
  g_handler_installed = true;
  for (const int signal_number : kEndingSignals) {
    struct sigaction old_action {};
    if (sigaction(signal_number, nullptr, &old_action) != 0) continue;
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

BlockEndingSignals::BlockEndingSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (const int signal_number : kEndingSignals) sigaddset(&block, signal_number);
  sigprocmask(SIG_BLOCK, &block, &old_);
}

BlockEndingSignals::~BlockEndingSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void RestoreModesOnSignal(int fd, const termios& modes) {
  BlockEndingSignals blocked;
  if (fd >= 0) InstallHandlerOnce();
  g_saved_modes = modes;
  g_modes_fd = fd;
}

void RepairTerminalOnSignal(int fd, const std::string& repair) {
  BlockEndingSignals blocked;
  if (fd >= 0) InstallHandlerOnce();
  const std::size_t length = fd >= 0 ? std::min(repair.size(), sizeof g_repair) : 0;
  std::copy_n(repair.data(), length, g_repair);
  g_repair_length = static_cast<sig_atomic_t>(length);
  g_repair_fd = fd;
}

}  // namespace vortane
