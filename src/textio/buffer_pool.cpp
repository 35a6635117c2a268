#include "textio/buffer_pool.h"

#include <string>
#include <utility>
#include <variant>

#include "textio/buffered_writing.h"
#include "textio/line_reader.h"

namespace vortane {

ByteBuffer BufferPool::Take(std::size_t size) {
  for (std::size_t i = 0; i < spare_.size(); ++i) {
    if (spare_[i].size() != size) continue;
    std::swap(spare_[i], spare_.back());
    ByteBuffer buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  return ByteBuffer(size);
}

void BufferPool::Give(ByteBuffer& buffer) {
  const std::size_t size = buffer.size();
  if (size == kReadBufferSize || size == kWriteBufferSize || size == kReplacementBufferSize) {
    spare_.push_back(std::move(buffer));
  }
}

}  // namespace vortane

namespace vortane {
namespace {

// A step opens a few files at once.
constexpr std::size_t kSpareRecords = 4;

// The longest old tail of an appended file whose room a record keeps.
constexpr std::size_t kKeptTail = 4096;

// Puts a record back as a fresh one of its mode is, but for the room of its
// texts.
void ClearKeepingRoom(TextFile& file) {
  std::visit(
      [](auto& state) {
        state.Reset();
        if constexpr (requires { state.overwritten_tail; }) {
          if (state.overwritten_tail.capacity() > kKeptTail) {
            std::string().swap(state.overwritten_tail);
          }
        }
      },
      file.state);
  file.ChannelBasics::Reset();
}

}  // namespace

std::unique_ptr<TextFile> TextFilePool::Take() {
  if (spare_.empty()) return std::make_unique<TextFile>();
  std::unique_ptr<TextFile> file = std::move(spare_.back());
  spare_.pop_back();
  return file;
}

void TextFilePool::Give(std::unique_ptr<TextFile>& file) {
  if (spare_.size() < kSpareRecords) {
    ClearKeepingRoom(*file);
    spare_.push_back(std::move(file));
  }
  file.reset();
}

}  // namespace vortane
