#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/shell_command.h"

namespace vortane::testing {

// Another user of the host, by number alone: setpriv takes ids without a
// passwd entry, and the program names a user that has none by its number.
struct HostUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The station's own user and the collecting program's user, at numbers a
// host seldom gives out.
inline constexpr HostUser kStationUser{64201, 64201};
inline constexpr HostUser kCollector{64202, 64202};
inline constexpr HostUser kRoot{0, 0};

// Why the tests that act as other users cannot run here, or "" when they
// can: only root may take another user's ids.
inline std::string SecondUserUnavailable() {
  if (::geteuid() != 0) return "acts as other users, which only root may (CI runs as root)";
  if (!HaveCommand("setpriv")) return "needs setpriv (util-linux) to act as another user";
  return "";
}

// The words that start a command as the user, in none of root's groups;
// none for root itself.
inline std::string AsUser(const HostUser& user) {
  if (user.uid == 0) return "";
  return "setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
         " --clear-groups ";
}

// Gives the file, or the directory with everything in it, to the user and
// group; a link itself, never what it names.
inline void GiveTo(const std::string& path, const HostUser& owner, gid_t group) {
  namespace fs = std::filesystem;
  static_cast<void>(::lchown(path.c_str(), owner.uid, group));
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
    static_cast<void>(::lchown(entry.path().c_str(), owner.uid, group));
  }
}

}  // namespace vortane::testing
