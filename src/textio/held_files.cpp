#include "textio/held_files.h"

#include <utility>

namespace vortane {

HostStat HeldFile::Stat() const {
  HostStat stat;
  stat.is_regular = true;
  stat.owner_writable = true;
  stat.permissions = static_cast<std::uint32_t>(permissions);
  stat.size = bytes.size();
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

void HeldFiles::Hold(HostFiles& host, HeldFile file) {
  memory_bytes_ += file.bytes.size();
  HeldFile* earlier = Find(file.identity);
  if (earlier == nullptr) {
    index_.emplace(file.identity, files_.size());
    files_.push_back(std::move(file));
    return;
  }
  if (!earlier->copy_path.empty()) host.Unlink(earlier->copy_path);
  memory_bytes_ -= earlier->bytes.size();
  *earlier = std::move(file);
}

void HeldFiles::Clear() {
  files_.clear();
  index_.clear();
  memory_bytes_ = 0;
}

}  // namespace vortane
