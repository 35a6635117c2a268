#include "textio/copy_pool.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "textio/buffered_writing.h"

namespace vortane {
namespace {

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

}  // namespace

// A file of more than one name is never swapped: its other names would see
// the text of a later copy. The size, the host's as the file is opened,
// only chooses among pooled files: one no longer than the new text needs no
// cut.
void NoteReplaced(TextFile& file, bool exists, const HostStat& stat) {
  file.recyclable = exists && stat.is_regular && stat.links == 1;
  file.replaced_size = stat.size;
}

void CopyPool::Give(PooledFile file, std::uint64_t flushes) {
  // Durable at the next flush; written over only after it.
  file.usable_from = flushes + 1;
  files_[DirectoryOf(file.path)].push_back(std::move(file));
}

std::optional<PooledFile> CopyPool::Take(const std::string& directory, int permissions,
                                         std::uint64_t size, std::uint64_t flushes) {
  const auto found = files_.find(directory);
  if (found == files_.end()) return std::nullopt;
  std::deque<PooledFile>& files = found->second;
  auto chosen = files.end();
  // Given in the order of their flushes: the usable ones lead.
  for (auto at = files.begin(); at != files.end() && at->usable_from <= flushes; ++at) {
    if (at->permissions != permissions) continue;
    if (chosen == files.end()) chosen = at;
    if (at->size <= size) {
      chosen = at;
      break;
    }
  }
  if (chosen == files.end()) return std::nullopt;
  PooledFile file = std::move(*chosen);
  files.erase(chosen);
  if (files.empty()) files_.erase(found);
  return file;
}

std::uint64_t CopyPool::SizeAt(const std::string& path, std::uint64_t host_size) const {
  const auto placed = placed_sizes_.find(path);
  // The larger of the two: it only chooses, the file itself tells the cut.
  return placed == placed_sizes_.end() ? host_size : std::max(placed->second, host_size);
}

std::string CopyPool::WriteOver(HostFiles& host, const HeldFile& file, FailureCode* failure) {
  const std::vector<char>& bytes = file.bytes;
  while (std::optional<PooledFile> pooled =
             Take(file.host_directory, file.permissions, bytes.size(), flushes_)) {
    const PooledWrite written = WritePooledFile(host, *pooled, bytes.data(), bytes.size());
    if (written.opened) {
      *failure = written.failure;
      return std::move(pooled->path);
    }
    // Gone, or something else in its place: no copy of the run's.
    static_cast<void>(host.Unlink(pooled->path));
  }
  return {};
}

// A swapped copy leaves the old file under its hidden name, for the pool.
HostError CopyPool::PutInPlace(HostFiles& host, HeldFile& file) {
  if (file.exchange) {
    const HostError error = ErrorOf(host.Exchange(file.copy_path, file.host_path));
    if (!error) {
      Give({std::move(file.copy_path), file.given_name, file.replaced_size, file.permissions, 0},
           flushes_);
      file.copy_path.clear();
      return {};
    }
    if (IsNotSupported(error)) exchange_works_ = false;
    if (!IsNotSupported(error) && !IsNotThere(error)) return error;
  }
  return ErrorOf(host.Rename(file.copy_path, file.host_path));
}

HostError CopyPool::Remove(HostFiles& host, std::string* failed_name) {
  while (!files_.empty()) {
    std::deque<PooledFile>& files = files_.begin()->second;
    const HostError error = ErrorOf(host.Unlink(files.front().path));
    if (error && !IsNotThere(error)) {
      *failed_name = files.front().given_name;
      return error;
    }
    files.pop_front();
    if (files.empty()) files_.erase(files_.begin());
  }
  return {};
}

void CopyPool::RemoveAll(HostFiles& host) noexcept {
  for (const auto& [directory, files] : files_) {
    for (const PooledFile& file : files) static_cast<void>(host.Unlink(file.path));
  }
  files_.clear();
}

PooledWrite WritePooledFile(HostFiles& host, const PooledFile& file, const char* bytes,
                            std::size_t count) {
  // Never through a link, never waiting on a FIFO put in its place.
  const int fd = host.Open(file.path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (const HostError error = ErrorOf(fd)) {
    if (IsNotThere(error) || IsNoOrdinaryFile(error)) return {false, {}};
    return {true, OpenFailureCode(error, OpenMode::kWrite)};
  }
  // The opened file itself says whether it is still the run's one-named
  // ordinary file and how long it is: a text written over it is cut to its
  // own length whatever was done to the file since the run last knew it.
  HostStat stat;
  if (const HostError error = ErrorOf(host.StatOpen(fd, &stat))) {
    static_cast<void>(host.Close(fd));
    return {true, OpenFailureCode(error, OpenMode::kWrite)};
  }
  if (!stat.is_regular || stat.links != 1) {
    static_cast<void>(host.Close(fd));
    return {false, {}};
  }
  FailureCode failure = WriteAll(host, fd, bytes, count);
  if (!failure && stat.size > count) {
    if (const HostError error = ErrorOf(host.Truncate(fd, static_cast<long>(count)))) {
      failure = WriteOutFailureCode(error);
    }
  }
  const HostError closed = ErrorOf(host.Close(fd));
  if (!failure && closed) failure = WriteOutFailureCode(closed);
  return {true, failure};
}

}  // namespace vortane
