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
  void Add(std::string_view bytes);
  // The digest of everything added so far; adding may go on after it.
  std::uint64_t Value() const;

 private:
  static constexpr std::size_t kStripe = 32;
  void TakeStripe(const char* stripe);

  std::array<std::uint64_t, 4> lanes_ = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL,
                                         0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL};
  std::array<char, kStripe> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// The digest of one text.
std::uint64_t DigestOf(std::string_view bytes);

}  // namespace vortane
