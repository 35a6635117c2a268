#include "platform/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

namespace vortane {
namespace {

int Failed() { return -errno; }

}  // namespace

PosixHostFiles::PosixHostFiles(std::string working_directory)
    : working_directory_(std::move(working_directory)) {}

// A path to a directory entry is named from the directory's descriptor,
// opened the first time the directory is named. A directory's own path (one
// that ends in "/") and a bare name are taken as they are.
PosixHostFiles::Entry PosixHostFiles::EntryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return {AT_FDCWD, path.c_str()};
  const std::string_view directory = std::string_view(path).substr(0, slash + 1);
  int known = KnownDirectory(directory);
  if (known < 0) {
    const std::string directory_path(directory);
    do {
      known = ::open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (known < 0 && errno == EINTR);
    // A directory that cannot be opened is named by its path, and the call
    // gives the host's own answer.
    if (known < 0) return {AT_FDCWD, path.c_str()};
    directories_.push_back({directory_path, known});
  }
  return {known, path.c_str() + slash + 1};
}

int PosixHostFiles::KnownDirectory(std::string_view path) const {
  for (const OpenDirectory& directory : directories_) {
    if (directory.path == path) return directory.fd;
  }
  return -1;
}

void PosixHostFiles::ForgetDirectories() {
  for (const OpenDirectory& directory : directories_) ::close(directory.fd);
  directories_.clear();
}

int PosixHostFiles::Open(const std::string& path, int flags, int mode) {
  const Entry entry = (flags & O_DIRECTORY) != 0 ? Entry{AT_FDCWD, path.c_str()} : EntryOf(path);
  int fd;
  do {
    fd = ::openat(entry.directory, entry.name, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? Failed() : fd;
}

long PosixHostFiles::Read(int fd, void* buffer, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? Failed() : static_cast<long>(got);
}

long PosixHostFiles::Write(int fd, const void* buffer, std::size_t count) {
  ssize_t put;
  do {
    put = ::write(fd, buffer, count);
  } while (put < 0 && errno == EINTR);
  return put < 0 ? Failed() : static_cast<long>(put);
}

long PosixHostFiles::Seek(int fd, long offset, int whence) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
  return at < 0 ? Failed() : static_cast<long>(at);
}

int PosixHostFiles::Truncate(int fd, long length) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(length));
  } while (result < 0 && errno == EINTR);
  return result < 0 ? Failed() : 0;
}

int PosixHostFiles::Close(int fd) {
  // On Linux the descriptor is gone even when close is interrupted.
  if (::close(fd) < 0 && errno != EINTR) return Failed();
  return 0;
}

int PosixHostFiles::Fsync(int fd) { return ::fsync(fd) < 0 ? Failed() : 0; }

int PosixHostFiles::SyncFileSystem(int fd) {
#ifdef __linux__
  return ::syncfs(fd) < 0 ? Failed() : 0;
#else
  ::sync();
  return ::fsync(fd) < 0 ? Failed() : 0;
#endif
}

int PosixHostFiles::Rename(const std::string& from, const std::string& to) {
  const Entry source = EntryOf(from);
  const Entry target = EntryOf(to);
  return ::renameat(source.directory, source.name, target.directory, target.name) < 0 ? Failed()
                                                                                      : 0;
}

int PosixHostFiles::Exchange(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  const Entry source = EntryOf(from);
  const Entry target = EntryOf(to);
  return ::renameat2(source.directory, source.name, target.directory, target.name,
                     RENAME_EXCHANGE) < 0
             ? Failed()
             : 0;
#else
  static_cast<void>(from);
  static_cast<void>(to);
  return -EINVAL;
#endif
}

int PosixHostFiles::Unlink(const std::string& path) {
  const Entry entry = EntryOf(path);
  return ::unlinkat(entry.directory, entry.name, 0) < 0 ? Failed() : 0;
}

namespace {

void TakeStat(const struct stat& info, HostStat* stat) {
  stat->is_regular = S_ISREG(info.st_mode);
  stat->is_directory = S_ISDIR(info.st_mode);
  stat->is_link = S_ISLNK(info.st_mode);
  stat->owner_writable = (info.st_mode & S_IWUSR) != 0;
  stat->permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  stat->size = static_cast<std::uint64_t>(info.st_size);
  stat->device = static_cast<std::uint64_t>(info.st_dev);
  stat->inode = static_cast<std::uint64_t>(info.st_ino);
  stat->links = static_cast<std::uint64_t>(info.st_nlink);
  stat->owner = static_cast<std::uint32_t>(info.st_uid);
}

}  // namespace

int PosixHostFiles::Stat(const std::string& path, HostStat* stat) {
  const Entry entry = EntryOf(path);
  struct stat info {};
  if (::fstatat(entry.directory, entry.name, &info, 0) < 0) return Failed();
  TakeStat(info, stat);
  return 0;
}

int PosixHostFiles::StatEntry(const std::string& path, HostStat* stat) {
  const Entry entry = EntryOf(path);
  struct stat info {};
  if (::fstatat(entry.directory, entry.name, &info, AT_SYMLINK_NOFOLLOW) < 0) return Failed();
  TakeStat(info, stat);
  return 0;
}

int PosixHostFiles::StatOpen(int fd, HostStat* stat) {
  struct stat info {};
  if (::fstat(fd, &info) < 0) return Failed();
  TakeStat(info, stat);
  return 0;
}

long PosixHostFiles::DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(LONG_MAX)) {
    return LONG_MAX;
  }
  return static_cast<long>(limit.rlim_cur);
}

std::uint32_t PosixHostFiles::RunUser() { return static_cast<std::uint32_t>(::geteuid()); }

int PosixHostFiles::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  // A directory opened before is listed from its descriptor.
  const int known = KnownDirectory(path);
  const int fd = known >= 0 ? ::openat(known, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed();
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  if (directory == nullptr) return Failed();
  names->clear();
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(directory);
  return error != 0 ? -error : 0;
}

int PosixHostFiles::WorkingDirectory(std::string* path) {
  if (!working_directory_.empty()) {
    *path = working_directory_;
    return 0;
  }
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return Failed();
  *path = buffer;
  return 0;
}

}  // namespace vortane
