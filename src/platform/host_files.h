#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortane {

// What the file layer needs to know of one host directory entry.
struct HostStat {
  bool is_regular = false;
  bool is_directory = false;
  bool is_link = false;  // only from StatEntry, which does not follow one
  bool owner_writable = false;
  std::uint32_t permissions = 0;  // mode bits 07777, given to a file that replaces it
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 1;  // names the file has on the host
  std::uint32_t owner = 0;  // the user who owns it

  // An ordinary file no other name shares: written over, nothing else sees it.
  bool IsOneNamedFile() const { return is_regular && links == 1; }
};

// A symbolic link a call refused to follow: its owner is neither the run's
// user nor root.
struct RefusedLink {
  std::string path;  // as the call's path names it
  std::uint32_t owner = 0;
};

// The host calls of the file layer. Every call returns 0 (or a count or a
// descriptor) on success and -errno on failure; nothing throws.
class HostFiles {
 public:
  virtual ~HostFiles() = default;
  virtual int Open(const std::string& path, int flags, int mode) = 0;
  virtual long Read(int fd, void* buffer, std::size_t count) = 0;
  virtual long Write(int fd, const void* buffer, std::size_t count) = 0;
  // Writes at the offset, leaving the descriptor's own offset where it was.
  virtual long WriteAt(int fd, const void* buffer, std::size_t count, long offset) = 0;
  virtual long Seek(int fd, long offset, int whence) = 0;
  virtual int Truncate(int fd, long length) = 0;
  virtual int Close(int fd) = 0;
  virtual int Fsync(int fd) = 0;
  // Flushes the whole file system that holds the open descriptor.
  virtual int SyncFileSystem(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Swaps two names of one directory in one step, each file keeping its
  // inode: -EINVAL where the file system cannot, -ENOENT when one is gone.
  virtual int Exchange(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Stat(const std::string& path, HostStat* stat) = 0;
  // The entry itself: a symbolic link is described, not followed.
  virtual int StatEntry(const std::string& path, HostStat* stat) = 0;
  // Names of the entries of a directory ("." and ".." left out).
  virtual int ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
  // The process's working directory, as the host spells it.
  virtual int WorkingDirectory(std::string* path) = 0;
  // The host's record of the file open on fd.
  virtual int StatOpen(int fd, HostStat* stat) = 0;
  // How many descriptors the process may have open at once.
  virtual long DescriptorLimit() = 0;
  // The user the run works as: the one whose files it may trust.
  virtual std::uint32_t RunUser() = 0;
  // The host may open each directory once and name its entries from there,
  // so that a directory swapped for another during a run is not followed;
  // this ends that, and the next call finds its directories anew. A run
  // calls it at its end.
  virtual void ForgetDirectories() {}
  // The link a call refused last, since the host last forgot its
  // directories; it is forgotten too.
  virtual std::optional<RefusedLink> TakeRefusedLink() { return std::nullopt; }
};

}  // namespace vortane
