#include "platform/ending_signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace vortane {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kHiddenSlots = 16;

// What the handler does; changed only with the ending signals blocked.
termios g_saved_modes{};
volatile sig_atomic_t g_modes_fd = -1;
char g_repair[64];
volatile sig_atomic_t g_repair_length = 0;
volatile sig_atomic_t g_repair_fd = -1;
char g_hidden[kHiddenSlots][PATH_MAX];
volatile sig_atomic_t g_hidden_used[kHiddenSlots];

void CleanUpAndReraise(int signal_number) {
  const int saved_errno = errno;
  for (int slot = 0; slot < kHiddenSlots; ++slot) {
    if (g_hidden_used[slot] != 0) unlink(g_hidden[slot]);
  }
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
    action.sa_handler = CleanUpAndReraise;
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

// A slot's path is whole before its flag is set and stays so until the flag
// is cleared, so the handler, which can only interrupt this thread, never
// sees half a path; no signal needs blocking, which keeps each hidden file
// free of extra system calls.
void RemoveOnSignal(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  if (!g_handler_installed) {
    BlockEndingSignals blocked;
    InstallHandlerOnce();
  }
  for (int slot = 0; slot < kHiddenSlots; ++slot) {
    if (g_hidden_used[slot] != 0) continue;
    std::copy_n(path.c_str(), path.size() + 1, g_hidden[slot]);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_hidden_used[slot] = 1;
    return;
  }
}

void KeepOnSignal(const std::string& path) {
  for (int slot = 0; slot < kHiddenSlots; ++slot) {
    if (g_hidden_used[slot] != 0 && path == g_hidden[slot]) {
      g_hidden_used[slot] = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      return;
    }
  }
}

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
