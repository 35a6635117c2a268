// Text to number, and the counter file in a whole run.

#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::fuzzing;
  Check(FuzzCounter(Bytes(data, size)));
  return 0;
}
