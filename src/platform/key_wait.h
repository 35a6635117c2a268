#pragma once

namespace vortane {

// The one key press of the early failure end.
class KeyWait {
 public:
  virtual ~KeyWait() = default;
  // True when standard input and standard output are both terminals.
  virtual bool Interactive() = 0;
  // Drops keys typed earlier, then waits for one key press.
  virtual void WaitForKey() = 0;
};

}  // namespace vortane
