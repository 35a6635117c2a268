#include "store/stream_digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vortane {
namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSpreader = 0xC6A4A7935BD1E995ULL;

std::uint64_t WordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * kSpreader, 31) * kMultiplier;
}

// Every bit of the result depends on every bit of the value.
std::uint64_t Avalanche(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDULL;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ULL;
  value ^= value >> 33;
  return value;
}

using Lanes = std::array<std::uint64_t, 4>;
constexpr std::size_t kStripe = 32;
constexpr Lanes kFirstLanes = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                               0x082EFA98EC4E6C89ULL};

// Takes the whole stripes from at on: where the rest begins. The lanes are
// kept apart from the bytes while a long text is taken, so that each stripe
// costs only its rounds.
const char* TakeStripes(Lanes& lanes, const char* at, const char* end) {
  auto [first, second, third, fourth] = lanes;
  while (end - at >= static_cast<std::ptrdiff_t>(kStripe)) {
    first = Round(first, WordAt(at));
    second = Round(second, WordAt(at + 8));
    third = Round(third, WordAt(at + 16));
    fourth = Round(fourth, WordAt(at + 24));
    at += kStripe;
  }
  lanes = {first, second, third, fourth};
  return at;
}

// The value of a stream of total bytes: its lanes, then the bytes after its
// last whole stripe.
std::uint64_t ValueOf(const Lanes& lanes, std::uint64_t total, const char* rest,
                      std::size_t count) {
  std::uint64_t value = total * kMultiplier;
  value = Round(value, lanes[0]) + std::rotl(lanes[0], 1);
  value = Round(value, lanes[1]) + std::rotl(lanes[1], 8);
  value = Round(value, lanes[2]) + std::rotl(lanes[2], 15);
  value = Round(value, lanes[3]) + std::rotl(lanes[3], 22);
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) value = Round(value, WordAt(rest + at));
  for (; at < count; ++at) value = Round(value, static_cast<unsigned char>(rest[at]) + 0x100ULL);
  return Avalanche(value);
}

}  // namespace

StreamDigest::StreamDigest() : lanes_(kFirstLanes) {}

void StreamDigest::Add(std::string_view bytes) {
  total_ += bytes.size();
  if (pending_size_ > 0) {
    const std::size_t taken = std::min(kStripe - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
    pending_size_ += taken;
    bytes.remove_prefix(taken);
    if (pending_size_ < kStripe) return;
    TakeStripes(lanes_, pending_.data(), pending_.data() + kStripe);
    pending_size_ = 0;
  }
  const char* const end = bytes.data() + bytes.size();
  const char* const rest = TakeStripes(lanes_, bytes.data(), end);
  pending_size_ = static_cast<std::size_t>(end - rest);
  std::memcpy(pending_.data(), rest, pending_size_);
}

std::uint64_t StreamDigest::Value() const {
  return ValueOf(lanes_, total_, pending_.data(), pending_size_);
}

// A text given whole needs no stream: its last bytes are read where they lie.
std::uint64_t DigestOf(std::string_view bytes) {
  Lanes lanes = kFirstLanes;
  const char* const end = bytes.data() + bytes.size();
  const char* const rest = TakeStripes(lanes, bytes.data(), end);
  return ValueOf(lanes, bytes.size(), rest, static_cast<std::size_t>(end - rest));
}

}  // namespace vortane
