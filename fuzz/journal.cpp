// The journal of a capture file, the one input another user can plant: its
// reader over any bytes, and a whole run beside it.

#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::fuzzing;
  Check(FuzzJournal(Bytes(data, size)));
  return 0;
}
