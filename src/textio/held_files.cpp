#include "textio/held_files.h"

#include <cstddef>
#include <string>
#include <utility>

#include "textio/buffered_writing.h"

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

HeldFile* HeldFiles::Find(const std::string& identity) {
  return const_cast<HeldFile*>(std::as_const(*this).Find(identity));
}

// A file is mostly looked for again when its channel closes: the last one
// found is tried first, before the name is hashed.
const HeldFile* HeldFiles::Find(const std::string& identity) const {
  if (last_found_ < files_.size() && files_[last_found_].identity == identity) {
    return &files_[last_found_];
  }
  const auto found = index_.find(identity);
  if (found == index_.end()) return nullptr;
  last_found_ = found->second;
  return &files_[found->second];
}

HeldFile& HeldFiles::Add(const std::string& identity) {
  if (spare_entries_.empty()) {
    index_.emplace(identity, files_.size());
  } else {
    Index::node_type entry = std::move(spare_entries_.back());
    spare_entries_.pop_back();
    entry.key() = identity;
    entry.mapped() = files_.size();
    index_.insert(std::move(entry));
  }
  if (spare_.empty()) {
    files_.emplace_back();
  } else {
    files_.push_back(std::move(spare_.back()));
    spare_.pop_back();
  }
  HeldFile& file = files_.back();
  file.identity = identity;
  return file;
}

HeldFile& HeldFiles::Refill(HostFiles& host, HeldFile& earlier, std::string_view new_copy_path) {
  if (!earlier.copy_path.empty() && earlier.copy_path != new_copy_path) {
    host.Unlink(earlier.copy_path);
  }
  memory_bytes_ -= earlier.bytes.size();
  earlier.copy_path.clear();
  earlier.bytes.clear();
  earlier.copy_size = 0;
  earlier.copy_digest = 0;
  earlier.copy_stream = StreamDigest();
  earlier.exchange = false;
  return earlier;
}

void HeldFiles::Clear() {
  for (HeldFile& file : files_) Keep(file);
  files_.clear();
  while (!index_.empty() && spare_entries_.size() < kSpareRecords) {
    spare_entries_.push_back(index_.extract(index_.begin()));
  }
  index_.clear();
  memory_bytes_ = 0;
}

void HeldFiles::Release() {
  Clear();
  spare_.clear();
  spare_.shrink_to_fit();
  spare_entries_.clear();
  spare_entries_.shrink_to_fit();
}

// Empties a record that is done with and keeps it for Blank, as many as a
// batch holds at most.
void HeldFiles::Keep(HeldFile& file) {
  if (spare_.size() >= kSpareRecords) return;
  // A copy of empty texts keeps the room they had.
  static const HeldFile emptied;
  file = emptied;
  if (file.bytes.capacity() > kKeptBytes) std::vector<char>().swap(file.bytes);
  spare_.push_back(std::move(file));
}

}  // namespace vortane
