#include "store/held_files.h"

#include <cstddef>
#include <string>
#include <utility>

#include "store/own_file.h"

namespace vortane {
namespace {

// A batch holds a message file for each of its messages and a few more.
constexpr std::size_t kSpareRecords = 80;
// The room of a record's bytes that is kept: that of any file held in
// memory, whose bytes are at most a replacement's buffer. A batch holds at
// most a few hundred kilobytes of them, so its records keep about that much
// room between batches, and a record that holds an index file again
// allocates nothing.
constexpr std::size_t kKeptBytes = kReplacementBufferSize;

}  // namespace

HostStat HeldFile::Stat() const {
  HostStat stat;
  stat.is_regular = true;
  stat.owner_writable = true;
  stat.permissions = static_cast<std::uint32_t>(permissions);
  stat.size = copy_path.empty() ? bytes.size() : copy_size;
  return stat;
}

HeldFile* HeldFiles::Find(std::string_view identity) {
  return const_cast<HeldFile*>(std::as_const(*this).Find(identity));
}

// A file is mostly looked for again when its channel closes: the last one
// found is tried first, before the name is hashed.
const HeldFile* HeldFiles::Find(std::string_view identity) const {
  if (last_found_ < held_count_ && files_[last_found_].identity == identity) {
    return &files_[last_found_];
  }
  const auto found = index_.find(identity);
  if (found == index_.end()) return nullptr;
  last_found_ = found->second;
  return &files_[found->second];
}

HeldFile& HeldFiles::Add(std::string_view identity) {
  if (spare_entries_.empty()) {
    index_.emplace(identity, held_count_);
  } else {
    Index::node_type entry = std::move(spare_entries_.back());
    spare_entries_.pop_back();
    entry.key() = identity;
    entry.mapped() = held_count_;
    index_.insert(std::move(entry));
  }
  if (held_count_ == files_.size()) files_.emplace_back();
  HeldFile& file = files_[held_count_++];
  file.identity = identity;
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
  earlier.copy_size = 0;
  earlier.copy_digest = 0;
  earlier.copy_stream = StreamDigest();
  earlier.exchange = false;
  return earlier;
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
  while (!index_.empty() && spare_entries_.size() < kSpareRecords) {
    spare_entries_.push_back(index_.extract(index_.begin()));
  }
  index_.clear();
  memory_bytes_ = 0;
  ++clearings_;
}

void HeldFiles::Release() {
  Clear();
  files_.clear();
  files_.shrink_to_fit();
  spare_entries_.clear();
  spare_entries_.shrink_to_fit();
}

}  // namespace vortane
