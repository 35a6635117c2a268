#include "platform/terminal_key_wait.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_modes.h"

namespace vortane {

bool TerminalKeyWait::Interactive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void TerminalKeyWait::WaitForKey() {
  RawInput raw(STDIN_FILENO, true);
  if (!raw.Active()) return;
  // Keys typed before the prompt do not count.
  tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // The rest of a key that sends several bytes (an arrow key) goes too.
  tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace vortane
