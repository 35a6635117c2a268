#include "platform/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "platform/ending_signals.h"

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

int PosixHostFiles::Stat(const std::string& path, HostStat* stat) {
  struct stat info {};
  if (::stat(path.c_str(), &info) < 0) return Failed();
  stat->is_regular = S_ISREG(info.st_mode);
  stat->is_directory = S_ISDIR(info.st_mode);
  stat->owner_writable = (info.st_mode & S_IWUSR) != 0;
  stat->permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  stat->size = static_cast<std::uint64_t>(info.st_size);
  stat->device = static_cast<std::uint64_t>(info.st_dev);
  stat->inode = static_cast<std::uint64_t>(info.st_ino);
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

int PosixHostFiles::HoldLock(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return Failed();
  // A file removed between its opening and the lock is no longer the one
  // its name stands for.
  struct stat info {};
  if (::fstat(fd, &info) < 0) return Failed();
  if (info.st_nlink == 0) return -ENOENT;
  const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return lock < 0 ? Failed() : lock;
}

long PosixHostFiles::ProcessId() { return static_cast<long>(::getpid()); }

// The start of a process in clock ticks after the boot, with the boot's own
// time: field 22 of /proc/<pid>/stat, after the command in parentheses.
int PosixHostFiles::ProcessStart(long pid, std::string* start) {
  if (pid <= 0) return -ESRCH;
  std::ifstream boot("/proc/stat");
  std::string word;
  std::string boot_time;
  while (boot >> word) {
    if (word == "btime") {
      boot >> boot_time;
      break;
    }
  }
  std::ifstream process("/proc/" + std::to_string(pid) + "/stat");
  if (!process) return ::kill(static_cast<pid_t>(pid), 0) < 0 && errno == ESRCH ? -ESRCH : -EIO;
  std::string stat((std::istreambuf_iterator<char>(process)), std::istreambuf_iterator<char>());
  const std::size_t command_end = stat.rfind(')');
  if (command_end == std::string::npos) return -EIO;
  std::istringstream fields(stat.substr(command_end + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  if (!fields) return -EIO;
  *start = boot_time + "." + field;
  return 0;
}

void PosixHostFiles::RemoveOnEndingSignal(const std::string& path) { RemoveOnSignal(path); }

void PosixHostFiles::ForgetHiddenFile(const std::string& path) { KeepOnSignal(path); }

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
