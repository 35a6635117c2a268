#include "store/copy_pool.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <utility>

#include "store/own_file.h"

namespace vortane {
// Mostly the directory of the file before.
std::list<PooledFile>& CopyPool::FilesIn(std::string_view directory) {
  if (last_directory_ == nullptr || *last_directory_ != directory) {
    auto pooled = files_.find(directory);
    if (pooled == files_.end()) pooled = files_.emplace(directory, std::list<PooledFile>()).first;
    last_directory_ = &pooled->first;
    last_files_ = &pooled->second;
  }
  return *last_files_;
}

PooledFile& CopyPool::Give(std::string_view directory, std::uint64_t flushes) {
  std::list<PooledFile>& files = FilesIn(directory);
  if (taken_.empty()) taken_.emplace_back();
  files.splice(files.end(), taken_, taken_.begin());
  PooledFile& file = files.back();
  // Durable at the next flush; written over only after it.
  file.usable_from = flushes + 1;
  return file;
}

PooledFile* CopyPool::Take(const std::string& directory, int permissions, std::uint64_t size,
                           std::uint64_t flushes) {
  std::list<PooledFile>& files = FilesIn(directory);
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
  if (chosen == files.end()) return nullptr;
  taken_.splice(taken_.begin(), files, chosen);
  return &taken_.front();
}

bool CopyPool::Empty() const {
  return std::all_of(files_.begin(), files_.end(),
                     [](const auto& directory) { return directory.second.empty(); });
}

std::uint64_t CopyPool::SizeOf(const PlacedFile& placed, std::uint64_t host_size) {
  // The larger of the two: it only chooses, the file itself tells the cut.
  return std::max(placed.size, host_size);
}

std::string CopyPool::WriteOver(HostFiles& host, HeldFile& file, FailureCode* failure) {
  const ByteBuffer& bytes = file.bytes;
  while (PooledFile* pooled = Take(file.host_directory, file.permissions, bytes.size(), flushes_)) {
    const bool had = pooled->descriptor.fd >= 0;
    const bool keep = had || HasRoom(host);
    PooledWrite written = WritePooledFile(host, *pooled, bytes.data(), bytes.size(), keep);
    kept_ += (written.descriptor.fd >= 0 ? 1 : 0) - (had ? 1 : 0);
    if (written.opened) {
      *failure = written.failure;
      file.copy_descriptor = written.descriptor;
      file.copy_identity = written.identity;
      return std::move(pooled->path);
    }
    // Gone, or something else in its place: no copy of the run's.
    static_cast<void>(host.Unlink(pooled->path));
  }
  return {};
}

FailureCode CopyPool::KeepOrClose(HostFiles& host, int fd, const CopyIdentity& identity,
                                  KeptDescriptor* kept) {
  if (HasRoom(host)) {
    *kept = {fd, identity.device, identity.inode};
    ++kept_;
    return {};
  }
  if (const HostError error = ErrorOf(host.Close(fd))) return WriteOutFailureCode(error);
  return {};
}

// A kept descriptor is closed after the flush that made what was written
// through it durable, or with its copy dropped: its closing loses nothing.
void CopyPool::Release(HostFiles& host, KeptDescriptor& kept) noexcept {
  if (kept.fd < 0) return;
  static_cast<void>(host.Close(kept.fd));
  kept = {};
  --kept_;
}

// Half of what the process may open, and never the last few dozen: the
// rest is the run's other files.
bool CopyPool::HasRoom(HostFiles& host) {
  constexpr long kOtherFiles = 64;
  if (room_ < 0) {
    const long limit = host.DescriptorLimit();
    room_ = std::max(0L, std::min(limit / 2, limit - kOtherFiles));
  }
  return kept_ < room_;
}

// The descriptor kept of the file that was in place goes with it: to the
// pool when swapped out, closed when renamed over.
void CopyPool::NotePlaced(HostFiles& host, HeldFile& file, bool swapped) {
  assert(file.placed != nullptr);
  PlacedFile& placed = *file.placed;
  if (swapped) {
    PooledFile& pooled = Give(file.host_directory, flushes_);
    // The texts change places: each keeps the room the other had.
    pooled.path.swap(file.copy_path);
    file.copy_path.clear();
    pooled.given_name = file.given_name;
    pooled.size = file.replaced_size;
    pooled.permissions = file.permissions;
    pooled.descriptor = std::exchange(placed.descriptor, {});
  }
  Release(host, placed.descriptor);
  placed.size = file.copy_size;
  placed.descriptor = std::exchange(file.copy_descriptor, {});
}

// A swapped copy leaves the old file under its hidden name, for the pool.
FailureCode CopyPool::PutInPlace(HostFiles& host, HeldFile& file) {
  const CopyPut put = PutCopyInPlace(host, file.copy_path, file.host_path, file.copy_identity,
                                     file.exchange, file.place, exchange_works_);
  if (file.place == CopyPlace::kPlaced) NotePlaced(host, file, put.swapped);
  if (put.refused) WriteCopyAgain(host, file);
  return put.failure;
}

// What had taken the copy's hidden name is back there: it goes, and the copy
// is made again from the held bytes, on stable storage before it may take the
// file's name, so that the batch the journal names can still be finished. A
// copy written before the commit has no bytes held; the batch is then the
// next run's to judge.
void CopyPool::WriteCopyAgain(HostFiles& host, HeldFile& file) {
  // The descriptor is on the copy that was taken away.
  Release(host, file.copy_descriptor);
  if (file.bytes.size() != file.copy_size) return;
  const HostError removed = ErrorOf(host.Unlink(file.copy_path));
  if (removed && !IsNotThere(removed)) return;
  const int fd =
      host.Open(file.copy_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, file.permissions);
  if (fd < 0) return;
  HostStat stat;
  const bool written = !WriteAll(host, fd, file.bytes.data(), file.bytes.size()) &&
                       !ErrorOf(host.Fsync(fd)) && !ErrorOf(host.StatOpen(fd, &stat));
  if (!ErrorOf(host.Close(fd)) && written) {
    file.copy_identity = CopyIdentity::Of(stat);
  } else {
    static_cast<void>(host.Unlink(file.copy_path));
  }
}

HostError CopyPool::Remove(HostFiles& host, std::string* failed_name) {
  for (auto& [directory, files] : files_) {
    while (!files.empty()) {
      PooledFile& file = files.front();
      const HostError error = ErrorOf(host.Unlink(file.path));
      if (error && !IsNotThere(error)) {
        *failed_name = file.given_name;
        return error;
      }
      Release(host, file.descriptor);
      taken_.splice(taken_.begin(), files, files.begin());
    }
  }
  return {};
}

void CopyPool::RemoveAll(HostFiles& host) noexcept {
  for (auto& [directory, files] : files_) {
    for (PooledFile& file : files) {
      static_cast<void>(host.Unlink(file.path));
      Release(host, file.descriptor);
    }
  }
  files_.clear();
  last_directory_ = nullptr;
  last_files_ = nullptr;
  taken_.clear();
  for (auto& [path, placed] : placed_) Release(host, placed.descriptor);
}

namespace {

// Whether the hidden name still names the run's kept file, and it alone: a
// file moved from there, or given another name, is never written through
// the descriptor. A host that cannot tell fails the write; a name that is
// gone only means the kept file is not there. The descriptor alone cannot
// tell: a file renamed away, even over a station file's name, still has one
// name, and another file's text written there would stay under that name.
struct KeptCheck {
  bool named = false;
  HostError error;
};
KeptCheck CheckKeptFile(HostFiles& host, const std::string& path, KeptDescriptor& kept,
                        HostStat* stat) {
  if (kept.inode == 0) {
    HostStat own;
    if (const HostError error = ErrorOf(host.StatOpen(kept.fd, &own))) return {false, error};
    kept.device = own.device;
    kept.inode = own.inode;
  }
  // The name itself: a link there is not the kept file, wherever it leads.
  if (const HostError error = ErrorOf(host.StatEntry(path, stat))) {
    return {false, IsNotThere(error) ? HostError{} : error};
  }
  return {CopyIdentity{kept.device, kept.inode}.IsEntryOf(*stat), {}};
}

// The pooled file opened by its name: its descriptor, or opened false.
PooledWrite OpenPooledFile(HostFiles& host, const std::string& path, HostStat* stat) {
  // Never through a link, never waiting on a FIFO put in its place.
  const OwnFile pooled = TryOpenOwnFile(host, path, O_WRONLY);
  switch (pooled.kind) {
    case OwnFile::Kind::kMissing:
    case OwnFile::Kind::kNotOrdinary:
      return {false, {}, {}, {}};
    case OwnFile::Kind::kRefused:
    case OwnFile::Kind::kUnknown:
      return {true, OpenFailureCode(pooled.error, OpenMode::kWrite), {}, {}};
    case OwnFile::Kind::kOpen:
      break;
  }
  // The opened file itself says whether it is an ordinary file of one name
  // and how long it is.
  const int fd = pooled.descriptor;
  *stat = pooled.stat;
  if (!stat->IsOneNamedFile()) {
    static_cast<void>(host.Close(fd));
    return {false, {}, {}, {}};
  }
  return {true, {}, {fd, stat->device, stat->inode}, {}};
}

}  // namespace

// A text written over a pooled file is cut to its own length whatever was
// done to the file since the run last knew it.
PooledWrite WritePooledFile(HostFiles& host, PooledFile& file, const char* bytes, std::size_t count,
                            bool keep) {
  HostStat stat;
  PooledWrite written{true, {}, std::exchange(file.descriptor, {}), {}};
  KeptDescriptor& kept = written.descriptor;
  if (kept.fd >= 0) {
    const KeptCheck check = CheckKeptFile(host, file.path, kept, &stat);
    if (check.error) {
      written.failure = OpenFailureCode(check.error, OpenMode::kWrite);
    } else if (!check.named) {
      static_cast<void>(host.Close(kept.fd));
      kept = {};
    }
  }
  if (kept.fd < 0) {
    written = OpenPooledFile(host, file.path, &stat);
    if (!written.opened || written.failure) return written;
  }
  // From the start, whatever the descriptor's offset: a kept one stands at
  // the end of its last text.
  if (!written.failure) written.failure = WriteAllAt(host, kept.fd, bytes, count, 0);
  if (!written.failure && stat.size > count) {
    if (const HostError error = ErrorOf(host.Truncate(kept.fd, static_cast<long>(count)))) {
      written.failure = WriteOutFailureCode(error);
    }
  }
  written.identity = {kept.device, kept.inode};
  if (keep && !written.failure) return written;
  const HostError closed = ErrorOf(host.Close(kept.fd));
  kept = {};
  if (!written.failure && closed) written.failure = WriteOutFailureCode(closed);
  return written;
}

}  // namespace vortane
