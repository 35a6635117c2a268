#pragma once

#include "base/failure.h"
#include "base/open_mode.h"

namespace vortane {

// A host call's refusal: the errno it gave, or 0 when it succeeded.
struct [[nodiscard]] HostError {
  int error = 0;
  explicit operator bool() const { return error != 0; }
  bool operator==(const HostError&) const = default;
};

// What a host call's result says: its errno when it failed (a negative
// result), else no error.
[[nodiscard]] inline HostError ErrorOf(long result) {
  return HostError{result < 0 ? static_cast<int>(-result) : 0};
}

// The host says that the name, or its directory, is not there.
[[nodiscard]] bool IsDirectoryMissing(HostError error);
// The host says that the name is not there.
[[nodiscard]] bool IsNotThere(HostError error);
// The name is taken already (an exclusive creation).
[[nodiscard]] bool IsAlreadyThere(HostError error);
// The file system cannot do what was asked (a swap of two names).
[[nodiscard]] bool IsNotSupported(HostError error);
// An opening that would not follow the link the name is.
[[nodiscard]] bool IsLink(HostError error);
// An opening that refused to follow a link, to open a directory for writing,
// or to wait on a FIFO or a device: the name holds no ordinary file.
[[nodiscard]] bool IsNoOrdinaryFile(HostError error);

// The failure a refused opening gives, by the mode it was opened in.
[[nodiscard]] FailureCode OpenFailureCode(HostError error, OpenMode mode);
// Writing out, closing a written file or flushing it to stable storage.
[[nodiscard]] FailureCode WriteOutFailureCode(HostError error);
// Putting a replacement in place of the old file.
[[nodiscard]] FailureCode RenameFailureCode(HostError error);
[[nodiscard]] FailureCode ReadFailureCode(HostError error);
[[nodiscard]] FailureCode DeleteFailureCode(HostError error);
// A refusal met while finding a name, other than its not being there.
[[nodiscard]] FailureCode SearchFailureCode(HostError error);

// Raises the search failure of an error, unless it says the name is not
// there.
void RaiseUnlessNotThere(HostError error);

}  // namespace vortane
