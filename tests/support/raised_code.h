#pragma once

#include "base/failure.h"

namespace vortane::testing {

// The failure code an action raises, or 0 when it raises none.
template <typename Action>
int RaisedCode(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

}  // namespace vortane::testing
