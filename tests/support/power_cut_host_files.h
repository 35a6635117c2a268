#pragma once

#include <sys/types.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/numbered_host_files.h"

namespace vortane::testing {

// What a power cut leaves of the changes made since the last flush.
enum class PowerCutFate {
  // Every write, truncation, creation, rename, exchange and unlink is lost.
  kDropAll,
  // The same, except that every rename and exchange is kept while the data
  // it points at is lost: a renamed file made since the flush is empty under
  // its new name, a renamed durable one holds its durable bytes. The worst
  // case a file system is allowed for a replacement.
  kKeepRenames,
  // Every change of names is kept (creations, renames, exchanges and
  // unlinks) while
  // the data is lost: each file holds its durable bytes, a file made since
  // the flush is empty. What a file system that journals its names but not
  // the data leaves when its journal was written last.
  kKeepNames,
  // Any subset of the writes and truncations since the flush is durable,
  // each write in pieces cut at the disk's 512-byte sectors, with the names
  // of kKeepNames or of kDropAll: the subset and the names are drawn from
  // the seed of the cut.
  kSomeWrites,
};

inline constexpr PowerCutFate kPowerCutFates[] = {
    PowerCutFate::kDropAll, PowerCutFate::kKeepRenames, PowerCutFate::kKeepNames,
    PowerCutFate::kSomeWrites};

inline const char* NameOf(PowerCutFate fate) {
  switch (fate) {
    case PowerCutFate::kDropAll:
      return "all dropped";
    case PowerCutFate::kKeepRenames:
      return "renames kept";
    case PowerCutFate::kKeepNames:
      return "names kept";
    case PowerCutFate::kSomeWrites:
      return "some writes kept";
  }
  return "?";
}

// Passes every call on to another host over the real files of a station
// and keeps what of them is on stable storage: a flush of the file system
// makes the whole station durable, names and bytes; an fsync of a file makes
// its bytes durable but not its name, an fsync of a directory the names in
// it but not their bytes. Files are followed by their inodes, so a durable
// file keeps its durable bytes under whatever names it is renamed to.
//
// A file that comes back after the cut is the same file, inode and all: a
// durable file is kept aside (a hard link beside the station) before it is
// unlinked or renamed over.
//
// At the call chosen (numbered from 1 as the fault-injecting host numbers
// them), the call is not made: the station's regular files are rewritten to
// what the power cut leaves and the process ends by SIGKILL, so run it in a
// child. Unlinks since the last flush are undone (the file is back with its
// durable bytes) unless the names are kept; directories are not followed.
class PowerCutHostFiles : public NumberedHostFiles {
 public:
  PowerCutHostFiles(HostFiles& inner, const std::string& station_directory);
  ~PowerCutHostFiles() override;
  PowerCutHostFiles(const PowerCutHostFiles&) = delete;
  PowerCutHostFiles& operator=(const PowerCutHostFiles&) = delete;

  void CutAtCall(long n, PowerCutFate fate, unsigned seed = 0);
  // Rewrites the station's files to what a power cut now leaves, without
  // ending the process; the tree that is left is then the durable one.
  void CutPower(PowerCutFate fate, unsigned seed = 0);

  int Open(const std::string& path, int flags, int mode) override;
  long Write(int fd, const void* buffer, std::size_t count) override;
  long WriteAt(int fd, const void* buffer, std::size_t count, long offset) override;
  int Truncate(int fd, long length) override;
  int Fsync(int fd) override;
  int SyncFileSystem(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Exchange(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;

 protected:
  int OnCall(long n, const RecordedCall& call) override;

 private:
  // A file's contents as the model holds them. Ids stand for inodes but are
  // never reused, as inode numbers are.
  using FileId = long;
  struct FileContents {
    std::string bytes;
    mode_t permissions = 0600;
  };
  struct LeftFile {
    FileId file = 0;
    FileContents contents;
  };
  // A write or truncation since the flush: bytes at offset, or a cut to
  // offset when truncation.
  struct PendingChange {
    FileId file = 0;
    long offset = 0;
    std::string bytes;
    bool truncation = false;
  };
  // A rename, or an exchange of two names: then the file that was at to
  // takes from.
  struct KeptRename {
    std::string from;  // relative to the station
    std::string to;
    FileId file = 0;
    mode_t permissions = 0600;
    bool exchange = false;
    FileId other_file = 0;
    mode_t other_permissions = 0600;
  };

  void NotePending(int fd, PendingChange change);
  static long OffsetOfWrite(int fd, long offset);
  // A write kept in pieces that end at the sectors of the file.
  void NoteWritten(int fd, long offset, const void* buffer, long written);
  static void ApplySomeChanges(const std::vector<PendingChange>& changes, unsigned seed,
                               std::map<FileId, FileContents>& files);
  // The path relative to the station, or empty when it lies outside.
  std::string StationName(const std::string& path) const;
  FileId IdOf(dev_t device, ino_t inode);
  // Keeps the inode of the file at path aside, when it is durable or always.
  void KeepAside(const std::string& path, bool always = false);
  std::string KeptPath(FileId file) const;
  void MakeStationDurable();
  void MakeNamesDurable(const std::string& directory);
  std::map<std::string, LeftFile> FilesAfterCut(PowerCutFate fate, unsigned seed) const;

  std::string station_;
  std::string kept_aside_;  // the directory of the hard links, once made
  long cut_at_call_ = 0;
  PowerCutFate cut_fate_ = PowerCutFate::kDropAll;
  unsigned cut_seed_ = 0;
  FileId next_id_ = 1;
  std::map<std::pair<dev_t, ino_t>, FileId> ids_;
  std::map<std::string, FileId> durable_names_;
  std::map<FileId, FileContents> durable_files_;
  std::vector<KeptRename> renames_since_flush_;
  std::vector<PendingChange> pending_changes_;
};

}  // namespace vortane::testing
