#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/held_files.h"

namespace vortane {

// A replaced file swapped out of its name, now under a hidden copy's name.
struct PooledFile {
  std::string path;
  std::string given_name;  // of the file it was swapped out of
  std::uint64_t size = 0;  // as the run last knew it: a choice, never a cut
  int permissions = 0;
  std::uint64_t usable_from = 0;  // the count of flushes it waits for
  KeptDescriptor descriptor;      // the run's own on it, from when it was a copy
};

// The old files that copies were swapped with, written again as later
// copies so that replacing a file makes and frees no inode. An old file's
// text is written over only once the swap that freed it is on stable
// storage: the batch after its own has been flushed. A file that cannot be
// written again as it should is removed and a new copy made instead.
class CopyPool {
 public:
  // The record of a file swapped out by a batch put in place after flush
  // number flushes, to fill; the file lies in that host directory. A record
  // taken before is filled again, with the room of its texts.
  PooledFile& Give(std::string_view directory, std::uint64_t flushes);
  // A pooled file of the directory with these permissions whose swap is
  // durable, taken out of the pool; its record stays good until the next
  // Give. One no larger than size is taken first: it needs no cut.
  PooledFile* Take(const std::string& directory, int permissions, std::uint64_t size,
                   std::uint64_t flushes);
  // A commit's flush: the swaps before it are durable.
  void NoteFlushed() { ++flushes_; }
  // Whether the held file's copy is to be swapped with the file it replaces.
  bool Swaps(const HeldFile& file) const { return file.recyclable && exchange_works_; }
  // Puts a held file's copy in place: swapped, the old file joins the pool;
  // renamed where the file system cannot swap or the old file is gone. The
  // file's name is then looked at: what is not the copy is moved out of it
  // again and refused (SettleMovedCopy), and the copy is written anew under
  // its hidden name from the held bytes, for the batch to be finished.
  [[nodiscard]] FailureCode PutInPlace(HostFiles& host, HeldFile& file);
  bool Empty() const;
  // The run's record of the file at the path, new and empty when it has put
  // none there; it stays as long as the pool.
  PlacedFile& PlacedAt(const std::string& path) { return placed_[path]; }
  // The size of a file: the run's own record of a file it put there (a
  // listing does not keep it), or the host's.
  static std::uint64_t SizeOf(const PlacedFile& placed, std::uint64_t host_size);
  // Writes the held bytes over a ready pooled file of its directory, removing
  // those that are no longer the run's ordinary files: the path written, or
  // empty when none was ready. The descriptor is the held file's to keep.
  [[nodiscard]] std::string WriteOver(HostFiles& host, HeldFile& file, FailureCode* failure);
  // Keeps the descriptor of a copy just written, while the run has room for
  // more descriptors, or closes it.
  [[nodiscard]] FailureCode KeepOrClose(HostFiles& host, int fd, const CopyIdentity& identity,
                                        KeptDescriptor* kept);
  void Release(HostFiles& host, KeptDescriptor& kept) noexcept;
  // Removes the pooled files up to the first that cannot be removed, which
  // is told with the name of the file it was swapped out of.
  [[nodiscard]] HostError Remove(HostFiles& host, std::string* failed_name);
  // Removes every pooled file it can, the rest being the next run's, and
  // closes every descriptor kept.
  void RemoveAll(HostFiles& host) noexcept;

 private:
  // The pooled files of the directory; none yet is an empty list.
  std::list<PooledFile>& FilesIn(std::string_view directory);
  void NotePlaced(HostFiles& host, HeldFile& file, bool swapped);
  void WriteCopyAgain(HostFiles& host, HeldFile& file);
  bool HasRoom(HostFiles& host);

  // By host directory, in the order they were given; a directory's list
  // stays when it is emptied.
  std::map<std::string, std::list<PooledFile>, std::less<>> files_;
  std::list<PooledFile> taken_;  // records taken, for Give to fill again
  // The directory FilesIn gave last, and its files.
  const std::string* last_directory_ = nullptr;
  std::list<PooledFile>* last_files_ = nullptr;
  // By host path; a record, once made, stays where it is.
  std::unordered_map<std::string, PlacedFile, NameHash, std::equal_to<>> placed_;
  std::uint64_t flushes_ = 0;
  bool exchange_works_ = true;
  long kept_ = 0;   // descriptors kept open
  long room_ = -1;  // how many may be, once asked
};

// Writes the bytes over a pooled file and cuts it to their length where the
// file, as the host tells, is longer. The run's kept descriptor is written
// through while the hidden name still names that file alone; otherwise the
// name is opened. A file that is gone, no longer an ordinary file or has
// another name gives opened false, and nothing was written; any other
// refusal fails as the opening of a copy. The descriptor is kept when keep
// says so and the write succeeded, and closed otherwise; the file written is
// told either way.
struct PooledWrite {
  bool opened = false;
  FailureCode failure;
  KeptDescriptor descriptor;
  CopyIdentity identity;
};
[[nodiscard]] PooledWrite WritePooledFile(HostFiles& host, PooledFile& file, const char* bytes,
                                          std::size_t count, bool keep);

}  // namespace vortane
