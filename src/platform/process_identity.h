#pragma once

#include <string>

namespace vortane {

// Who the process is on the host, and what it may do with a host path.
long EffectiveUserId();
// The owner of the path (its link target for a link); -1 when it cannot be
// looked at.
long OwnerOf(const std::string& path);
// The user's login name, or its number when it has none.
std::string UserNameOf(long user_id);
// Whether this process, by its effective ids, may write to (in a directory:
// create and remove entries) or read the path.
bool MayWrite(const std::string& path);
bool MayRead(const std::string& path);
// Whether the path lies on a file system mounted read-only (also one a
// service's sandbox makes read-only).
bool OnReadOnlyFileSystem(const std::string& path);
// Whether the path itself is a symbolic link.
bool IsSymbolicLink(const std::string& path);

}  // namespace vortane
