/*
 * Writes new content to a hidden copy and renames it over the old file, with temporary_path
 * telling whether a copy is still to be removed.
 */
#include "textio/replacement_file.h"

#include <fcntl.h>

#include <cerrno>

namespace vortane {

// Octal 4755 gives 755, as the mask drops the special bits; a result of 0 falls back to the
// default.
int ReplacementPermissions(bool exists, const HostStat& stat) {
  const int permissions = exists ? static_cast<int>(stat.permissions & 0777) : 0;
  return permissions == 0 ? kNewFilePermissions : permissions;
}

void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat) {
  // A rename does not ask whether the old file is writable, so this is tested here.
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  CreatedCopy copy = CreateHiddenCopy(host, hidden, file.host_directory,
                                      ReplacementPermissions(exists, stat), file.mode);
  if (copy.failure) RaiseFailure(copy.failure);
  BeginState<ReplaceState>(file).temporary_path = std::move(copy.path);
  file.descriptor = copy.descriptor;
}

FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file) {
  std::string& temporary_path = file.Replacement().temporary_path;
  // On failure the path is kept, so DropReplacement can still remove the copy.
  if (const HostError error = ErrorOf(host.Rename(temporary_path, file.host_path))) {
    return RenameFailureCode(error);
  }
  temporary_path.clear();
  return {};
}

void DropReplacement(HostFiles& host, std::string& temporary_path) {
  if (!temporary_path.empty()) host.Unlink(temporary_path);
  temporary_path.clear();
}

}  // namespace vortane
