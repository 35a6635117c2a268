#include "store/held_files.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "store/own_file.h"

namespace vortane {
namespace {

// A batch holds a message file for each of its messages and a few more.
constexpr std::size_t kSpareRecords = 80;
// The room of a record's bytes that is kept: that of any file held in
// memory, whose bytes are at most a replacement's buffer. A record takes the
// closing channel's buffer and leaves the channel its own, so the records
// keep a buffer's room each (at most 5 MiB in all) and the channels' buffers
// go round between batches without allocating.
constexpr std::size_t kKeptBytes = kReplacementBufferSize;
// The table of a batch of a few dozen files never grows.
constexpr std::size_t kFewestSlots = 256;

}  // namespace

std::size_t NameHash::operator()(std::string_view name) const {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = name.size() * kMultiplier;
  const char* at = name.data();
  std::size_t left = name.size();
  for (; left >= 8; left -= 8, at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    hash = std::rotl((hash ^ word) * kMultiplier, 29);
  }
  // The bytes left, as the low bytes of a word: read with the name's last
  // eight when it has eight, so that no copy of a varying length is made.
  std::uint64_t last = 0;
  if (left > 0 && name.size() >= 8) {
    std::memcpy(&last, name.data() + name.size() - 8, sizeof last);
    last >>= 8 * (8 - left);
  } else {
    for (std::size_t byte = 0; byte < left; ++byte) {
      last |= std::uint64_t{static_cast<unsigned char>(at[byte])} << (8 * byte);
    }
  }
  hash = (hash ^ last) * kMultiplier;
  // Mixed down, so that every byte reaches the low bits a slot is taken by:
  // names that differ only in their last digits differ there too.
  hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ULL;
  hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<std::size_t>(hash ^ (hash >> 31));
}

HostStat HeldFile::Stat() const {
  HostStat stat;
  stat.is_regular = true;
  stat.owner_writable = true;
  stat.permissions = static_cast<std::uint32_t>(permissions);
  const std::uint64_t in_memory = bytes_place == HeldBytes::kLent ? lent_size : bytes.size();
  stat.size = copy_path.empty() ? in_memory : copy_size;
  return stat;
}

HeldFile* HeldFiles::Find(std::string_view identity) {
  return const_cast<HeldFile*>(std::as_const(*this).Find(identity));
}

// A file is mostly looked for again when its channel closes, and the next
// message looks for the same few: the ones found last are tried first, and
// the one missed last, before the name is hashed.
const HeldFile* HeldFiles::Find(std::string_view identity) const {
  for (const std::size_t place : recent_) {
    if (place < held_count_ && files_[place].identity == identity) return &files_[place];
  }
  if (held_count_ == 0 || identity == last_missed_) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = NameHash{}(identity)&mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0) {
      last_missed_.assign(identity);
      return nullptr;
    }
    if (files_[entry - 1].identity == identity) {
      std::copy_backward(recent_.begin(), recent_.end() - 1, recent_.end());
      recent_.front() = entry - 1;
      return &files_[entry - 1];
    }
  }
}

void HeldFiles::Index(std::size_t place) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = NameHash{}(files_[place].identity) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(place + 1);
}

HeldFile& HeldFiles::Add(std::string_view identity) {
  if (held_count_ == files_.size()) files_.emplace_back();
  HeldFile& file = files_[held_count_];
  file.identity = identity;
  last_missed_.clear();
  if (2 * (held_count_ + 1) > slots_.size()) {
    slots_.assign(std::max(kFewestSlots, 2 * slots_.size()), 0);
    for (std::size_t place = 0; place < held_count_; ++place) Index(place);
  }
  Index(held_count_++);
  return file;
}

HeldFile& HeldFiles::Refill(HostFiles& host, HeldFile& earlier, std::string_view new_copy_path) {
  if (!earlier.copy_path.empty() && earlier.copy_path != new_copy_path) {
    host.Unlink(earlier.copy_path);
  }
  memory_bytes_ -= earlier.bytes.size();
  earlier.copy_path.clear();
  earlier.copy_identity = {};
  earlier.bytes.clear();
  earlier.bytes_place = HeldBytes::kInRecord;
  earlier.lent_size = 0;
  earlier.copy_size = 0;
  earlier.copy_digest = 0;
  earlier.copy_stream = StreamDigest();
  earlier.exchange = false;
  return earlier;
}

ByteBuffer HeldFiles::Lend(HeldFile& file) {
  assert(file.bytes_place == HeldBytes::kInRecord && file.copy_path.empty());
  file.bytes_place = HeldBytes::kLent;
  file.lent_size = file.bytes.size();
  memory_bytes_ -= file.lent_size;
  return std::move(file.bytes);
}

void HeldFiles::TakeBack(HeldFile& file, ByteBuffer bytes) {
  assert(file.bytes_place == HeldBytes::kLent && bytes.size() == file.lent_size);
  file.bytes = std::move(bytes);
  file.bytes_place = HeldBytes::kInRecord;
  file.lent_size = 0;
  memory_bytes_ += file.bytes.size();
}

// The records are emptied in place and kept, as many as a batch holds at
// most.
void HeldFiles::Clear() {
  // A copy of empty texts keeps the room they had.
  static const HeldFile emptied;
  for (std::size_t at = 0; at < held_count_; ++at) {
    HeldFile& file = files_[at];
    file = emptied;
    if (file.bytes.capacity() > kKeptBytes) ByteBuffer().swap(file.bytes);
  }
  if (files_.size() > kSpareRecords) files_.resize(kSpareRecords);
  held_count_ = 0;
  std::fill(slots_.begin(), slots_.end(), 0);
  memory_bytes_ = 0;
  ++clearings_;
}

void HeldFiles::Release() {
  Clear();
  files_.clear();
  files_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  last_missed_.clear();
}

}  // namespace vortane
