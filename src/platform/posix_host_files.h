#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace vortane {

// The host file calls over POSIX. Paths are host paths; nothing is changed
// in them. The working directory is the one given, or the process's own.
// A symbolic link anywhere in a path is followed only when its owner is the
// run's user or root: a link another user put in a station directory the
// collecting program may write does not take the run elsewhere.
class PosixHostFiles : public HostFiles {
 public:
  explicit PosixHostFiles(std::string working_directory = {});
  ~PosixHostFiles() override { ForgetDirectories(); }
  PosixHostFiles(const PosixHostFiles&) = delete;
  PosixHostFiles& operator=(const PosixHostFiles&) = delete;

  int Open(const std::string& path, int flags, int mode) override;
  long Read(int fd, void* buffer, std::size_t count) override;
  long Write(int fd, const void* buffer, std::size_t count) override;
  long WriteAt(int fd, const void* buffer, std::size_t count, long offset) override;
  long Seek(int fd, long offset, int whence) override;
  int Truncate(int fd, long length) override;
  int Close(int fd) override;
  int Fsync(int fd) override;
  int SyncFileSystem(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Exchange(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Stat(const std::string& path, HostStat* stat) override;
  int StatEntry(const std::string& path, HostStat* stat) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  int WorkingDirectory(std::string* path) override;
  int StatOpen(int fd, HostStat* stat) override;
  long DescriptorLimit() override;
  std::uint32_t RunUser() override;
  void ForgetDirectories() override;
  std::optional<RefusedLink> TakeRefusedLink() override;

 private:
  // An entry of a directory, named from the directory's descriptor; the
  // name is the end of the path it was found in, which outlives it.
  struct Entry {
    int directory = AT_FDCWD;
    const char* name = nullptr;
    std::string_view directory_path;  // as the path names it
    bool walked = false;              // opened for this call alone
  };
  // 0, or the -errno of opening the directory.
  [[nodiscard]] int EntryOf(const std::string& path, Entry* entry);
  [[nodiscard]] int EntryOfDirectory(std::string_view path, Entry* entry);
  void Release(const Entry& entry);
  // The descriptor of a directory opened before, or -1.
  [[nodiscard]] int KnownDirectory(std::string_view path) const;
  // Where in directories_ it is; directories_.size() when it is not there.
  [[nodiscard]] std::size_t KnownDirectoryAt(std::string_view path) const;
  [[nodiscard]] int WalkFromKnown(std::string_view directory);
  [[nodiscard]] int WalkDirectory(int start, std::string path, std::string* shown, int* links);
  [[nodiscard]] int ReadFollowedLink(int directory, const char* name, const std::string& shown,
                                     int* links, std::string* target);
  [[nodiscard]] int ReadLinkOpen(int link, const std::string& shown, int* links,
                                 std::string* target);
  template <typename Step>
  [[nodiscard]] int Follow(const Entry& entry, Step step);

  std::string working_directory_;
  std::uint32_t run_user_;
  // A station names a few directories: they are looked through in turn.
  struct OpenDirectory {
    std::string path;  // the host path, ending in "/"
    int fd = -1;
  };
  std::vector<OpenDirectory> directories_;
  std::size_t last_directory_ = 0;  // the one EntryOf found last
  std::optional<RefusedLink> refused_link_;
};

}  // namespace vortane
