#include "textio/replacement_file.h"

#include <fcntl.h>

#include <cerrno>

namespace vortane {
namespace {

constexpr long kCopyAttempts = 1000;

}  // namespace

CreatedCopy CreateHiddenCopy(HostFiles& host, HiddenNames& hidden, const std::string& directory,
                             int permissions, OpenMode mode) {
  for (long attempt = 0; attempt < kCopyAttempts; ++attempt) {
    const std::string path = directory + hidden.Next();
    const int fd = host.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, permissions);
    if (const HostError error = ErrorOf(fd)) {
      if (IsAlreadyThere(error)) continue;
      return {OpenFailureCode(error, mode), {}, -1, {}};
    }
    return {{}, path, fd, {}};
  }
  return {{kTooManyFiles}, {}, -1, {}};
}

// A host that cannot tell which file it made fails the copy as its opening
// would.
CreatedCopy CreateIdentifiedCopy(HostFiles& host, HiddenNames& hidden, const std::string& directory,
                                 int permissions, OpenMode mode) {
  CreatedCopy copy = CreateHiddenCopy(host, hidden, directory, permissions, mode);
  if (copy.failure) return copy;
  HostStat stat;
  if (const HostError error = ErrorOf(host.StatOpen(copy.descriptor, &stat))) {
    static_cast<void>(host.Close(copy.descriptor));
    static_cast<void>(host.Unlink(copy.path));
    return {OpenFailureCode(error, mode), {}, -1, {}};
  }
  copy.identity = CopyIdentity::Of(stat);
  return copy;
}

int ReplacementPermissions(bool exists, const HostStat& stat) {
  const int permissions = exists ? static_cast<int>(stat.permissions & 0777) : 0;
  return permissions == 0 ? kNewFilePermissions : permissions;
}

void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat) {
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  CreatedCopy copy = CreateHiddenCopy(host, hidden, file.host_directory,
                                      ReplacementPermissions(exists, stat), file.mode);
  if (copy.failure) RaiseFailure(copy.failure);
  file.temporary_path = std::move(copy.path);
  file.descriptor = copy.descriptor;
}

FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file) {
  if (const HostError error = ErrorOf(host.Rename(file.temporary_path, file.host_path))) {
    return RenameFailureCode(error);
  }
  file.temporary_path.clear();
  return {};
}

void DropReplacement(HostFiles& host, TextFile& file) {
  if (!file.temporary_path.empty()) host.Unlink(file.temporary_path);
  file.temporary_path.clear();
}

}  // namespace vortane
