#include "base/host_failure_codes.h"

#include <cerrno>

namespace vortane {
namespace {

bool IsHeldElsewhere(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EBUSY || error == ETXTBSY ||
         error == EROFS;
}

ErrorCode OpenCode(int error, OpenMode mode) {
  if (error == ENOTDIR) return kPathNotFound;
  if (error == ENOENT) return mode == OpenMode::kRead ? kFileNotFound : kPathNotFound;
  if (error == EACCES || error == EPERM || error == EISDIR) return kPathFileAccessError;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  if (error == EMFILE || error == ENFILE) return kTooManyFiles;
  if (error == ENAMETOOLONG) return kBadFileName;
  if (error == EIO) return kDeviceIoError;
  switch (mode) {
    case OpenMode::kRead:
      return kFileNotFound;
    case OpenMode::kWrite:
      return kTooManyFiles;  // no room for an entry, or cannot be created
    case OpenMode::kAppend:
      return (error == ENOSPC || error == EDQUOT) ? kTooManyFiles : kPathFileAccessError;
  }
  return kFileNotFound;
}

ErrorCode WriteOutCode(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return kDiskFull;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  if (error == EACCES || error == EPERM || error == EBADF) return kPathFileAccessError;
  return kDeviceIoError;
}

ErrorCode RenameCode(int error) {
  if (error == ENOENT || error == ENOTDIR) return kPathNotFound;
  if (error == EMLINK) return kDiskFull;
  if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) return kPathFileAccessError;
  return WriteOutCode(error);
}

ErrorCode ReadCode(int error) {
  if (error == EISDIR) return kPathFileAccessError;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  return kDeviceIoError;
}

ErrorCode DeleteCode(int error) {
  if (error == EROFS) return kPermissionDenied;
  if (error == EIO) return kDeviceIoError;
  return kFileNotFound;
}

ErrorCode SearchCode(int error) {
  if (error == EACCES || error == EPERM) return kPathFileAccessError;
  // The host path (working directory and name) is too long: the name is at
  // fault, as when the file is opened, not the device.
  if (error == ENAMETOOLONG) return kBadFileName;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  if (error == EMFILE || error == ENFILE) return kTooManyFiles;
  return kDeviceIoError;
}

}  // namespace

bool IsDirectoryMissing(HostError error) { return error.error == ENOENT || error.error == ENOTDIR; }

bool IsNotThere(HostError error) { return error.error == ENOENT; }

bool IsAlreadyThere(HostError error) { return error.error == EEXIST; }

bool IsNotSupported(HostError error) {
  return error.error == EINVAL || error.error == ENOSYS || error.error == EOPNOTSUPP;
}

bool IsLink(HostError error) { return error.error == ELOOP; }

bool IsNoOrdinaryFile(HostError error) {
  return error.error == ELOOP || error.error == ENXIO || error.error == EISDIR ||
         error.error == EWOULDBLOCK;
}

FailureCode OpenFailureCode(HostError error, OpenMode mode) {
  return {OpenCode(error.error, mode)};
}

FailureCode WriteOutFailureCode(HostError error) { return {WriteOutCode(error.error)}; }

FailureCode RenameFailureCode(HostError error) { return {RenameCode(error.error)}; }

FailureCode ReadFailureCode(HostError error) { return {ReadCode(error.error)}; }

FailureCode DeleteFailureCode(HostError error) { return {DeleteCode(error.error)}; }

FailureCode SearchFailureCode(HostError error) { return {SearchCode(error.error)}; }

// A name counts as missing only when the host says that it, or its
// directory, is not there. A host that cannot tell raises the failure:
// taking the file for missing would let the run replace it (the counter
// starting again at 1 over older messages, an index file written anew over
// its lines).
void RaiseUnlessNotThere(HostError error) {
  if (error && !IsDirectoryMissing(error)) RaiseFailure(SearchFailureCode(error));
}

}  // namespace vortane
