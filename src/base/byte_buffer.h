#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vortane {

// An allocator whose new elements are left as they come: a buffer of bytes
// is written before it is read, so growing it clears nothing.
template <typename T>
class UnclearedAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>& other) noexcept : std::allocator<T>(other) {}

  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), at,
                                                        std::forward<Args>(args)...);
  }
};

// Bytes read ahead, waiting to be written, or held whole.
using ByteBuffer = std::vector<char, UnclearedAllocator<char>>;

// The bytes in place of what the buffer held, copied at once: the vector's
// own copies go a byte at a time with an allocator of its own.
inline void AssignBytes(ByteBuffer& buffer, const char* bytes, std::size_t count) {
  buffer.clear();
  buffer.resize(count);
  if (count > 0) std::memcpy(buffer.data(), bytes, count);
}

// The bytes after what the buffer holds, copied at once.
inline void AppendBytes(ByteBuffer& buffer, const char* bytes, std::size_t count) {
  const std::size_t had = buffer.size();
  buffer.resize(had + count);
  if (count > 0) std::memcpy(buffer.data() + had, bytes, count);
}

}  // namespace vortane
