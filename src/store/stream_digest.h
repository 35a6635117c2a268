#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortane {

// A running 64-bit digest of a byte stream, fed in pieces of any size: the
// value depends only on the bytes added, not on how they were split. Four
// lanes take eight bytes each per step, so long streams cost little more
// than reading them.
class StreamDigest {
 public:
  StreamDigest();
  void Add(std::string_view bytes);
  // The digest of everything added so far; adding may go on after it.
  std::uint64_t Value() const;

 private:
  std::array<std::uint64_t, 4> lanes_;
  // The bytes after the last whole stripe of 32.
  std::array<char, 32> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// The digest of one text.
std::uint64_t DigestOf(std::string_view bytes);

}  // namespace vortane
