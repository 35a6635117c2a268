// Standard names, the file layer's look-up, and the command line of a whole run.

#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::fuzzing;
  Check(FuzzNames(Bytes(data, size)));
  return 0;
}
