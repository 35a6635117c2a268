#pragma once

#include <cstddef>
#include <vector>

namespace vortane {

// Buffers kept from one opening of a channel to the next, so that a file
// step does not pay for clearing a fresh one.
class BufferPool {
 public:
  // A buffer of the size: a kept one when there is one, else a new one.
  std::vector<char> Take(std::size_t size);
  // Keeps a buffer of one of the channels' sizes; one an appended text made
  // grow is not kept, so the next opening of that kind starts small again.
  void Give(std::vector<char>& buffer);

 private:
  std::vector<std::vector<char>> spare_;
};

}  // namespace vortane
