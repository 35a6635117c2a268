#pragma once

#include "platform/key_wait.h"

namespace vortane {

// The key wait on the terminal of standard input.
class TerminalKeyWait : public KeyWait {
 public:
  bool Interactive() override;
  void WaitForKey() override;
};

}  // namespace vortane
