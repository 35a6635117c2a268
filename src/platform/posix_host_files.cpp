#include "platform/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

namespace vortane {
namespace {

// Must come right after the failing call, before another one can change errno.
int Failed() { return -errno; }

// Links one call follows at most, as many as the kernel follows in one path.
constexpr int kMostLinksFollowed = 40;
// A step that met a symbolic link where it would follow one: no descriptor
// and no -errno.
constexpr int kLinkMet = INT_MIN;
// What ReadFollowedLink finds where a link was met but is gone.
constexpr int kNoLink = 1;

// The entry itself (a link is not followed), opened only to name it: for
// its record, its link text, and as a directory to name entries from.
int OpenEntryItself(int directory, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? Failed() : fd;
}

void CloseWalked(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

PosixHostFiles::PosixHostFiles(std::string working_directory)
    : working_directory_(std::move(working_directory)),
      run_user_(static_cast<std::uint32_t>(::geteuid())) {}

// A path to a directory entry is named from the directory's descriptor,
// opened the first time the directory is named. A directory's own path (one
// that ends in "/") is the directory named from itself; a bare name is taken
// as it is.
int PosixHostFiles::EntryOf(const std::string& path, Entry* entry) {
  // Most calls name an entry of the directory the last one named.
  if (last_directory_ < directories_.size()) {
    const OpenDirectory& last = directories_[last_directory_];
    const std::string_view whole = path;
    const std::size_t size = last.path.size();
    if (whole.size() > size && whole.starts_with(last.path) &&
        whole.find('/', size) == std::string_view::npos) {
      *entry = {last.fd, path.c_str() + size, whole.substr(0, size), false};
      return 0;
    }
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *entry = {AT_FDCWD, path.c_str(), {}, false};
    return 0;
  }
  if (slash + 1 == path.size()) return EntryOfDirectory(path, entry);
  const std::string_view directory = std::string_view(path).substr(0, slash + 1);
  last_directory_ = KnownDirectoryAt(directory);
  if (last_directory_ == directories_.size()) {
    const int walked = WalkFromKnown(directory);
    if (walked < 0) return walked;
    directories_.push_back({std::string(directory), walked});
  }
  *entry = {directories_[last_directory_].fd, path.c_str() + slash + 1, directory, false};
  return 0;
}

// A directory named from itself. One opened before is used as it is; any
// other is opened for the one call, so that a call on a directory keeps no
// descriptor.
int PosixHostFiles::EntryOfDirectory(std::string_view path, Entry* entry) {
  std::string with_slash;
  std::string_view directory = path;
  if (directory.empty() || directory.back() != '/') {
    with_slash.assign(path).push_back('/');
    directory = with_slash;
  }
  int fd = KnownDirectory(directory);
  const bool walked = fd < 0;
  if (walked) fd = WalkFromKnown(directory);
  if (fd < 0) return fd;
  *entry = {fd, ".", path, walked};
  return 0;
}

void PosixHostFiles::Release(const Entry& entry) {
  if (entry.walked) CloseWalked(entry.directory);
}

int PosixHostFiles::KnownDirectory(std::string_view path) const {
  const std::size_t at = KnownDirectoryAt(path);
  return at < directories_.size() ? directories_[at].fd : -1;
}

std::size_t PosixHostFiles::KnownDirectoryAt(std::string_view path) const {
  std::size_t at = 0;
  while (at < directories_.size() && directories_[at].path != path) ++at;
  return at;
}

// From the nearest directory above it that is open already: a station's
// message directories lie below the station directory.
int PosixHostFiles::WalkFromKnown(std::string_view directory) {
  if (directory.size() >= PATH_MAX) return -ENAMETOOLONG;
  const OpenDirectory* nearest = nullptr;
  for (const OpenDirectory& known : directories_) {
    if (directory.starts_with(known.path) &&
        (nearest == nullptr || known.path.size() > nearest->path.size())) {
      nearest = &known;
    }
  }
  int links = 0;
  if (nearest == nullptr) {
    std::string shown;
    return WalkDirectory(AT_FDCWD, std::string(directory), &shown, &links);
  }
  // What lies below it, never taken for a path from the root.
  std::string below(directory.substr(nearest->path.size()));
  below.erase(0, below.find_first_not_of('/'));
  std::string shown = nearest->path;
  return WalkDirectory(nearest->fd, std::move(below), &shown, &links);
}

// Opens the directory at path, from start, part by part: a symbolic link is
// followed only when the run may follow it, so no other user's link leads
// the run anywhere. shown is start's path as the operator would name it, and
// becomes the directory's. Gives a descriptor the caller closes.
int PosixHostFiles::WalkDirectory(int start, std::string path, std::string* shown, int* links) {
  int current = -1;  // the directory reached, once it is not start
  std::size_t at = 0;
  for (;;) {
    if (at == 0 && !path.empty() && path.front() == '/') {
      CloseWalked(current);
      current = OpenEntryItself(AT_FDCWD, "/", O_DIRECTORY);
      if (current < 0) return current;
      *shown = "/";
    }
    while (at < path.size() && path[at] == '/') ++at;
    if (at == path.size()) break;
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    at = end;
    const int here = current >= 0 ? current : start;
    int next = OpenEntryItself(here, part.c_str(), O_DIRECTORY);
    if (next == -ENOTDIR) {
      // A file or a link: a link's target takes its place in the path.
      std::string target;
      const int link = ReadFollowedLink(here, part.c_str(), *shown + part, links, &target);
      if (link == 0) {
        path = target + "/" + path.substr(at);
        at = 0;
        continue;
      }
      next = link == kNoLink ? -ENOTDIR : link;
    }
    CloseWalked(current);
    if (next < 0) return next;
    current = next;
    shown->append(part).push_back('/');
  }
  return current >= 0 ? current : OpenEntryItself(start, ".", O_DIRECTORY);
}

// The text of the link at name, when the run may follow it: the run's own
// user's or root's. Another user's link is refused as an access would be.
int PosixHostFiles::ReadFollowedLink(int directory, const char* name, const std::string& shown,
                                     int* links, std::string* target) {
  const int link = OpenEntryItself(directory, name, 0);
  if (link < 0) return link;
  const int read = ReadLinkOpen(link, shown, links, target);
  ::close(link);
  return read;
}

int PosixHostFiles::ReadLinkOpen(int link, const std::string& shown, int* links,
                                 std::string* target) {
  struct stat info {};
  if (::fstat(link, &info) < 0) return Failed();
  if (!S_ISLNK(info.st_mode)) return kNoLink;
  if (++*links > kMostLinksFollowed) return -ELOOP;
  if (info.st_uid != 0 && info.st_uid != RunUser()) {
    refused_link_ = RefusedLink{shown, static_cast<std::uint32_t>(info.st_uid)};
    return -EACCES;
  }
  char text[PATH_MAX];
  const ssize_t got = ::readlinkat(link, "", text, sizeof text);
  if (got < 0) return Failed();
  if (got == 0) return -ENOENT;
  if (static_cast<std::size_t>(got) == sizeof text) return -ENAMETOOLONG;
  target->assign(text, static_cast<std::size_t>(got));
  return 0;
}

// The fast way first: the entry itself. Only where it is a link that the run
// may follow is its target looked for, and so on to the entry at its end.
template <typename Step>
int PosixHostFiles::Follow(const Entry& entry, Step step) {
  int result = step(entry.directory, entry.name);
  if (result != kLinkMet) return result;
  int links = 0;
  int directory = entry.directory;
  int walked = -1;  // the directory of a target, once it is not the entry's
  std::string shown(entry.directory_path);
  std::string name = entry.name;
  while (result == kLinkMet) {
    std::string target;
    const int link = ReadFollowedLink(directory, name.c_str(), shown + name, &links, &target);
    if (link != 0) {
      // A link swapped for another entry since the step met it.
      result = link == kNoLink ? -ELOOP : link;
      break;
    }
    const std::size_t slash = target.rfind('/');
    if (slash != std::string::npos) {
      const int next = WalkDirectory(directory, target.substr(0, slash + 1), &shown, &links);
      if (next < 0) {
        result = next;
        break;
      }
      CloseWalked(walked);
      directory = walked = next;
      target.erase(0, slash + 1);
      if (target.empty()) target = ".";
    }
    name = target;
    result = step(directory, name.c_str());
  }
  CloseWalked(walked);
  return result;
}

void PosixHostFiles::ForgetDirectories() {
  for (const OpenDirectory& directory : directories_) ::close(directory.fd);
  directories_.clear();
  last_directory_ = 0;
  refused_link_.reset();
}

std::optional<RefusedLink> PosixHostFiles::TakeRefusedLink() {
  return std::exchange(refused_link_, std::nullopt);
}

// A link at the end of the path is followed as a directory part is; one the
// caller asks not to follow fails as the host fails it.
int PosixHostFiles::Open(const std::string& path, int flags, int mode) {
  Entry entry;
  const bool follow = (flags & O_NOFOLLOW) == 0;
  const int found =
      (flags & O_DIRECTORY) != 0 && follow ? EntryOfDirectory(path, &entry) : EntryOf(path, &entry);
  if (found < 0) return found;
  const auto open = [&](int directory, const char* name) {
    int fd;
    do {
      fd = ::openat(directory, name, flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    return errno == ELOOP && follow ? kLinkMet : Failed();
  };
  const int fd = Follow(entry, open);
  Release(entry);
  return fd;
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
    // May write fewer bytes than count; the caller gets the number and has to send the rest.
    put = ::write(fd, buffer, count);
  } while (put < 0 && errno == EINTR);
  return put < 0 ? Failed() : static_cast<long>(put);
}

long PosixHostFiles::WriteAt(int fd, const void* buffer, std::size_t count, long offset) {
  ssize_t put;
  do {
    put = ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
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
  // An interrupted close counts as done and is not tried again: the number may by then belong to
  // another file.
  return 0;
}

int PosixHostFiles::Fsync(int fd) { return ::fsync(fd) < 0 ? Failed() : 0; }

int PosixHostFiles::SyncFileSystem(int fd) {
#ifdef __linux__
  return ::syncfs(fd) < 0 ? Failed() : 0;
#else
  ::sync();
  // sync reports no errors, so the fsync gives the call a result.
  return ::fsync(fd) < 0 ? Failed() : 0;
#endif
}

int PosixHostFiles::Rename(const std::string& from, const std::string& to) {
  Entry source;
  Entry target;
  if (const int found = EntryOf(from, &source); found < 0) return found;
  int result = EntryOf(to, &target);
  if (result == 0) {
    result =
        ::renameat(source.directory, source.name, target.directory, target.name) < 0 ? Failed() : 0;
    Release(target);
  }
  Release(source);
  return result;
}

int PosixHostFiles::Exchange(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  Entry source;
  Entry target;
  if (const int found = EntryOf(from, &source); found < 0) return found;
  int result = EntryOf(to, &target);
  if (result == 0) {
    result = ::renameat2(source.directory, source.name, target.directory, target.name,
                         RENAME_EXCHANGE) < 0
                 ? Failed()
                 : 0;
    Release(target);
  }
  Release(source);
  return result;
#else
  static_cast<void>(from);
  static_cast<void>(to);
  return -EINVAL;
#endif
}

int PosixHostFiles::Unlink(const std::string& path) {
  Entry entry;
  if (const int found = EntryOf(path, &entry); found < 0) return found;
  const int result = ::unlinkat(entry.directory, entry.name, 0) < 0 ? Failed() : 0;
  Release(entry);
  return result;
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
  Entry entry;
  if (const int found = EntryOf(path, &entry); found < 0) return found;
  struct stat info {};
  const int result = Follow(entry, [&](int directory, const char* name) {
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) < 0) return Failed();
    return S_ISLNK(info.st_mode) ? kLinkMet : 0;
  });
  Release(entry);
  if (result < 0) return result;
  TakeStat(info, stat);
  return 0;
}

int PosixHostFiles::StatEntry(const std::string& path, HostStat* stat) {
  Entry entry;
  if (const int found = EntryOf(path, &entry); found < 0) return found;
  struct stat info {};
  const int result =
      ::fstatat(entry.directory, entry.name, &info, AT_SYMLINK_NOFOLLOW) < 0 ? Failed() : 0;
  Release(entry);
  if (result < 0) return result;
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
  // The soft limit is the one in force; 0 means that it could not be read.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(LONG_MAX)) {
    return LONG_MAX;
  }
  return static_cast<long>(limit.rlim_cur);
}

// The process's ids do not change during a run.
std::uint32_t PosixHostFiles::RunUser() { return run_user_; }

int PosixHostFiles::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  // A directory opened before is listed from its descriptor.
  Entry listed;
  if (const int found = EntryOfDirectory(path, &listed); found < 0) return found;
  const int fd = ::openat(listed.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int refused = errno;
  Release(listed);
  if (fd < 0) return -refused;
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
