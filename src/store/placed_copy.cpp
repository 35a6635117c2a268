#include "store/placed_copy.h"

#include <fcntl.h>

#include <cassert>
#include <string>
#include <utility>

namespace vortane {
namespace {

constexpr long kCopyAttempts = 1000;

// The copy moved into the name, or the error that kept it under its own.
HostError MoveCopy(HostFiles& host, const std::string& copy_path, const std::string& path,
                   bool swap, CopyPlace& place, bool& swaps_work) {
  assert(place == CopyPlace::kHidden);
  if (swap && swaps_work) {
    const HostError error = ErrorOf(host.Exchange(copy_path, path));
    if (!error) {
      place = CopyPlace::kSwapped;
      return {};
    }
    if (IsNotSupported(error)) swaps_work = false;
    if (!IsNotSupported(error) && !IsNotThere(error)) return error;
  }
  if (const HostError error = ErrorOf(host.Rename(copy_path, path))) return error;
  place = CopyPlace::kRenamed;
  return {};
}

// Looks at the name the copy was moved into. What is not the copy, and what
// the host cannot show, is moved out again: it is not known to be the copy.
CopyPut SettleMovedCopy(HostFiles& host, const std::string& copy_path, const std::string& path,
                        const CopyIdentity& copy, CopyPlace& place) {
  assert(place == CopyPlace::kSwapped || place == CopyPlace::kRenamed);
  assert(copy.Known());
  const bool swapped = place == CopyPlace::kSwapped;
  HostStat entry;
  const HostError unseen = ErrorOf(host.StatEntry(path, &entry));
  if (!unseen && copy.IsEntryOf(entry)) {
    place = CopyPlace::kPlaced;
    return {{}, swapped, false};
  }
  const HostError moved_back =
      ErrorOf(swapped ? host.Exchange(copy_path, path) : host.Rename(path, copy_path));
  if (moved_back) return {RenameFailureCode(moved_back), swapped, false};
  place = CopyPlace::kHidden;
  if (unseen) return {SearchFailureCode(unseen), swapped, false};
  return {{kPathFileAccessError}, swapped, true};
}

}  // namespace

CopyPut PutCopyInPlace(HostFiles& host, const std::string& copy_path, const std::string& path,
                       const CopyIdentity& copy, bool swap, CopyPlace& place, bool& swaps_work) {
  assert(place != CopyPlace::kPlaced);
  if (place == CopyPlace::kHidden) {
    if (const HostError error = MoveCopy(host, copy_path, path, swap, place, swaps_work)) {
      return {RenameFailureCode(error), false, false};
    }
  }
  return SettleMovedCopy(host, copy_path, path, copy, place);
}

CreatedCopy CreateHiddenCopy(HostFiles& host, HiddenNames& hidden, const std::string& directory,
                             int permissions, OpenMode mode) {
  std::string path;
  for (long attempt = 0; attempt < kCopyAttempts; ++attempt) {
    path.assign(directory);
    hidden.AppendNext(path);
    const int fd = host.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, permissions);
    if (const HostError error = ErrorOf(fd)) {
      if (IsAlreadyThere(error)) continue;
      return {OpenFailureCode(error, mode), {}, -1, {}};
    }
    return {{}, std::move(path), fd, {}};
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

}  // namespace vortane
