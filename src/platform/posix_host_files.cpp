#include "platform/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace vortane {
namespace {

int Failed() { return -errno; }

}  // namespace

PosixHostFiles::PosixHostFiles(std::string working_directory)
    : working_directory_(std::move(working_directory)) {}

int PosixHostFiles::Open(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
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
  return ::rename(from.c_str(), to.c_str()) < 0 ? Failed() : 0;
}

int PosixHostFiles::Unlink(const std::string& path) {
  return ::unlink(path.c_str()) < 0 ? Failed() : 0;
}

namespace {

void TakeStat(const struct stat& info, HostStat* stat) {
  stat->is_regular = S_ISREG(info.st_mode);
  stat->is_directory = S_ISDIR(info.st_mode);
  stat->owner_writable = (info.st_mode & S_IWUSR) != 0;
  stat->permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  stat->size = static_cast<std::uint64_t>(info.st_size);
  stat->device = static_cast<std::uint64_t>(info.st_dev);
  stat->inode = static_cast<std::uint64_t>(info.st_ino);
}

}  // namespace

int PosixHostFiles::Stat(const std::string& path, HostStat* stat) {
  struct stat info {};
  if (::stat(path.c_str(), &info) < 0) return Failed();
  TakeStat(info, stat);
  return 0;
}

int PosixHostFiles::StatOpen(int fd, HostStat* stat) {
  struct stat info {};
  if (::fstat(fd, &info) < 0) return Failed();
  TakeStat(info, stat);
  return 0;
}

int PosixHostFiles::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  DIR* directory = ::opendir(path.c_str());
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
