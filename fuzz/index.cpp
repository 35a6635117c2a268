// An existing index file, in a whole run that files one message.

#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::fuzzing;
  Check(FuzzIndex(Bytes(data, size)));
  return 0;
}
