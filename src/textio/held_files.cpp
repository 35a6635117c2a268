#include "textio/held_files.h"

#include <utility>

#include "textio/buffered_writing.h"

namespace vortane {
HeldFile* HeldFiles::Find(const std::string& identity) {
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
  if (!earlier->temporary_path.empty()) {
    host.Unlink(earlier->temporary_path);
    host.ForgetHiddenFile(earlier->temporary_path);
  }
  memory_bytes_ -= earlier->bytes.size();
  *earlier = std::move(file);
}

void HeldFiles::Clear() {
  files_.clear();
  index_.clear();
  memory_bytes_ = 0;
}

FailureCode WriteHeldFiles(HostFiles& host, HiddenNames& hidden, HeldFiles& held,
                           std::string* failed_name) {
  for (auto& file : held.Files()) {
    if (!file.temporary_path.empty()) continue;
    std::string path;
    int fd = -1;
    FailureCode failure = CreateHiddenFile(host, hidden, file.host_directory, file.permissions,
                                           OpenMode::kWrite, &path, &fd);
    if (!failure) {
      file.temporary_path = path;
      failure = WriteAllAndClose(host, fd, file.bytes.data(), file.bytes.size());
    }
    if (failure) {
      *failed_name = file.given_name;
      return failure;
    }
  }
  return {};
}

}  // namespace vortane
