// The setup file, in a whole run with a small capture file.

#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::fuzzing;
  Check(FuzzSetup(Bytes(data, size)));
  return 0;
}
