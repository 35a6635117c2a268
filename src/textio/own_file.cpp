/*
 * Opens a path without following a link at its end and sorts the outcome into kinds, so that
 * callers can tell an ordinary open file from the rest.
 */
#include "textio/own_file.h"

#include <fcntl.h>

#include "base/failure.h"

namespace vortane {

int OpenUnfollowed(HostFiles& host, const std::string& path, int flags) {
  return host.Open(path, flags | O_NOFOLLOW | O_NONBLOCK, 0);
}

// The kind is set ahead of each check, so an early return carries the right one. A descriptor is
// handed over only with kOpen; the other exits after a successful open close it first.
OwnFile TryOpenOwnFile(HostFiles& host, const std::string& path, int flags) {
  OwnFile file;
  const int fd = OpenUnfollowed(host, path, flags);
  file.error = ErrorOf(fd);
  if (IsNotThere(file.error)) return file;
  file.kind = OwnFile::Kind::kNotOrdinary;
  if (IsNoOrdinaryFile(file.error)) return file;
  file.kind = OwnFile::Kind::kRefused;
  if (file.error) return file;
  file.error = ErrorOf(host.StatOpen(fd, &file.stat));
  if (file.error) {
    host.Close(fd);
    file.kind = OwnFile::Kind::kUnknown;
    return file;
  }
  if (!file.stat.is_regular) {
    host.Close(fd);
    file.kind = OwnFile::Kind::kNotOrdinary;
    return file;
  }
  file.kind = OwnFile::Kind::kOpen;
  file.descriptor = fd;
  return file;
}

// A missing or not ordinary file is returned, not raised, so callers must check the kind before
// using the descriptor.
OwnFile OpenOwnFile(HostFiles& host, const std::string& path, int flags, OpenMode mode) {
  OwnFile file = TryOpenOwnFile(host, path, flags);
  if (file.kind == OwnFile::Kind::kRefused) RaiseFailure(OpenFailureCode(file.error, mode));
  if (file.kind == OwnFile::Kind::kUnknown) RaiseFailure(SearchFailureCode(file.error));
  return file;
}

}  // namespace vortane
