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

}  // namespace

void StreamDigest::TakeStripe(const char* stripe) {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    lanes_[lane] = Round(lanes_[lane], WordAt(stripe + 8 * lane));
  }
}

void StreamDigest::Add(std::string_view bytes) {
  total_ += bytes.size();
  if (pending_size_ > 0) {
    const std::size_t taken = std::min(kStripe - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
    pending_size_ += taken;
    bytes.remove_prefix(taken);
    if (pending_size_ < kStripe) return;
    TakeStripe(pending_.data());
    pending_size_ = 0;
  }
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  // The lanes are kept apart from the bytes while a long text is taken, so
  // that each stripe costs only its rounds.
  auto [first, second, third, fourth] = lanes_;
  while (end - at >= static_cast<std::ptrdiff_t>(kStripe)) {
    first = Round(first, WordAt(at));
    second = Round(second, WordAt(at + 8));
    third = Round(third, WordAt(at + 16));
    fourth = Round(fourth, WordAt(at + 24));
    at += kStripe;
  }
  lanes_ = {first, second, third, fourth};
  pending_size_ = static_cast<std::size_t>(end - at);
  std::memcpy(pending_.data(), at, pending_size_);
}

std::uint64_t StreamDigest::Value() const {
  std::uint64_t value = total_ * kMultiplier;
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    value = Round(value, lanes_[lane]) + std::rotl(lanes_[lane], static_cast<int>(7 * lane + 1));
  }
  std::size_t at = 0;
  for (; at + 8 <= pending_size_; at += 8) value = Round(value, WordAt(pending_.data() + at));
  for (; at < pending_size_; ++at) {
    value = Round(value, static_cast<unsigned char>(pending_[at]) + 0x100ULL);
  }
  return Avalanche(value);
}

std::uint64_t DigestOf(std::string_view bytes) {
  StreamDigest digest;
  digest.Add(bytes);
  return digest.Value();
}

}  // namespace vortane
