#pragma once

#include <ostream>
#include <string>

#include "base/failure.h"

namespace vortane {

// A failure code in a test's message: its number.
inline void PrintTo(ErrorCode code, std::ostream* out) { *out << CodeNumber(code); }

namespace testing {

// The failure code an action raises, or none.
template <typename Action>
ErrorCode RaisedCode(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return ErrorCode::kNone;
}

// The file a failure of the action names, or "" when it raises none.
template <typename Action>
std::string RaisedFile(Action action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.file();
  }
  return {};
}

}  // namespace testing
}  // namespace vortane
