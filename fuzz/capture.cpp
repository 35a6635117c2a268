// The capture file: line reader and scanner over any bytes, in a whole run.

#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::fuzzing;
  Check(FuzzCapture(Bytes(data, size)));
  return 0;
}
