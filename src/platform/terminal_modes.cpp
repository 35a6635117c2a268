#include "platform/terminal_modes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vortane {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler restores; written only with the signals blocked.
termios g_saved_modes{};
volatile sig_atomic_t g_modes_fd = -1;
char g_repair[64];
volatile sig_atomic_t g_repair_length = 0;
volatile sig_atomic_t g_repair_fd = -1;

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

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal_number : kEndingSignals) {
    struct sigaction old_action {};
    if (sigaction(signal_number, nullptr, &old_action) != 0) continue;
    // A signal the caller chose to ignore stays ignored.
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

// Keeps the ending signals away while the handler's data changes.
class BlockEndingSignals {
 public:
  BlockEndingSignals() {
    sigset_t block;
    sigemptyset(&block);
    for (const int signal_number : kEndingSignals) sigaddset(&block, signal_number);
    sigprocmask(SIG_BLOCK, &block, &old_);
  }
  ~BlockEndingSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace

RawInput::RawInput(int fd, bool wait_for_byte) : fd_(fd) {
  if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  // Signals stay on: an interrupt still ends the run, through the handler.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = wait_for_byte ? 1 : 0;
  raw.c_cc[VTIME] = 0;
  BlockEndingSignals blocked;
  InstallHandlersOnce();
  g_saved_modes = saved_;
  g_modes_fd = fd_;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    g_modes_fd = -1;
    return;
  }
  active_ = true;
}

RawInput::~RawInput() {
  if (!active_) return;
  BlockEndingSignals blocked;
  while (tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  g_modes_fd = -1;
}

PendingTerminalRepair::PendingTerminalRepair(int output_fd, const std::string& repair) {
  BlockEndingSignals blocked;
  InstallHandlersOnce();
  const std::size_t length = std::min(repair.size(), sizeof g_repair);
  std::copy_n(repair.data(), length, g_repair);
  g_repair_length = static_cast<sig_atomic_t>(length);
  g_repair_fd = output_fd;
}

PendingTerminalRepair::~PendingTerminalRepair() {
  BlockEndingSignals blocked;
  g_repair_fd = -1;
  g_repair_length = 0;
}

void WriteAllBytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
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
