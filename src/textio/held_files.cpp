#include "textio/held_files.h"

#include <cstddef>
#include <string>
#include <utility>

namespace vortane {
namespace {

// A batch holds a message file for each of its messages and a few more.
constexpr std::size_t kSpareRecords = 80;
// The room of a record's bytes that is kept: that of a message or an index
// file, not of a large file that would stay in memory after its batch.
constexpr std::size_t kKeptBytes = 1024;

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
  const auto found = index_.find(identity);
  return found == index_.end() ? nullptr : &files_[found->second];
}

const HeldFile* HeldFiles::Find(const std::string& identity) const {
  const auto found = index_.find(identity);
  return found == index_.end() ? nullptr : &files_[found->second];
}

HeldFile HeldFiles::Blank() {
  if (spare_.empty()) return {};
  HeldFile file = std::move(spare_.back());
  spare_.pop_back();
  return file;
}

void HeldFiles::Hold(HostFiles& host, HeldFile file) {
  memory_bytes_ += file.bytes.size();
  HeldFile* earlier = Find(file.identity);
  if (earlier == nullptr) {
    index_.emplace(file.identity, files_.size());
    files_.push_back(std::move(file));
    return;
  }
  if (!earlier->copy_path.empty() && earlier->copy_path != file.copy_path) {
    host.Unlink(earlier->copy_path);
  }
  memory_bytes_ -= earlier->bytes.size();
  std::swap(*earlier, file);
  Keep(file);
}

void HeldFiles::Clear() {
  for (HeldFile& file : files_) Keep(file);
  files_.clear();
  index_.clear();
  memory_bytes_ = 0;
}

void HeldFiles::Release() {
  Clear();
  spare_.clear();
  spare_.shrink_to_fit();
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
