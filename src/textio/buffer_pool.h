#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "textio/text_file.h"

namespace vortane {

// Buffers kept from one opening of a channel to the next, so that a file
// step does not pay for clearing a fresh one.
class BufferPool {
 public:
  // A buffer of the size: a kept one when there is one, else a new one.
  ByteBuffer Take(std::size_t size);
  // Keeps a buffer of one of the channels' sizes; one an appended text made
  // grow is not kept, so the next opening of that kind starts small again.
  void Give(ByteBuffer& buffer);

 private:
  std::vector<ByteBuffer> spare_;
};

// Channel records kept from one opening to the next, with the room of their
// texts, so that a file step does not allocate its names anew.
class TextFilePool {
 public:
  // A record as a fresh one is.
  std::unique_ptr<TextFile> Take();
  // Takes the record of a channel being freed; the channel is left empty.
  void Give(std::unique_ptr<TextFile>& file);

 private:
  std::vector<std::unique_ptr<TextFile>> spare_;
};

}  // namespace vortane
