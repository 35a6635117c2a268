/*
 * Asks the host anew on each call and turns a failed lookup into an ordinary value: -1, the number
 * as text, or false.
 */
#include "platform/process_identity.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vortane {

long EffectiveUserId() { return static_cast<long>(geteuid()); }

long OwnerOf(const std::string& path) {
  struct stat found {};
  if (stat(path.c_str(), &found) != 0) return -1;
  return static_cast<long>(found.st_uid);
}

std::string UserNameOf(long user_id) {
  // The entry lies in storage a later lookup may overwrite, so the name is copied into the
  // returned string.
  const passwd* const entry = getpwuid(static_cast<uid_t>(user_id));
  return entry != nullptr ? entry->pw_name : std::to_string(user_id);
}

bool MayWrite(const std::string& path) {
  // Without AT_EACCESS the real ids would be tested.
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool MayRead(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool OnReadOnlyFileSystem(const std::string& path) {
  struct statvfs found {};
  // False also when statvfs fails, as for a missing path.
  return statvfs(path.c_str(), &found) == 0 && (found.f_flag & ST_RDONLY) != 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat found {};
  // stat would follow the link and never report one.
  return lstat(path.c_str(), &found) == 0 && S_ISLNK(found.st_mode);
}

}  // namespace vortane
