#include "textio/buffer_pool.h"

#include <utility>

#include "textio/buffered_writing.h"
#include "textio/line_reader.h"

namespace vortane {

std::vector<char> BufferPool::Take(std::size_t size) {
  for (std::size_t i = 0; i < spare_.size(); ++i) {
    if (spare_[i].size() != size) continue;
    std::swap(spare_[i], spare_.back());
    std::vector<char> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  return std::vector<char>(size);
}

void BufferPool::Give(std::vector<char>& buffer) {
  const std::size_t size = buffer.size();
  if (size == kReadBufferSize || size == kWriteBufferSize || size == kReplacementBufferSize) {
    spare_.push_back(std::move(buffer));
  }
}

}  // namespace vortane
