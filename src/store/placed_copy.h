#pragma once

#include <cstdint>
#include <string>

#include "base/host_failure_codes.h"
#include "base/open_mode.h"
#include "platform/host_files.h"
#include "store/own_names.h"

namespace vortane {

// The file a hidden copy is, as the host told the run when it made or wrote
// the copy: what its file's name must hold once the copy is put in place.
struct CopyIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  static CopyIdentity Of(const HostStat& stat) { return {stat.device, stat.inode}; }
  bool Known() const { return inode != 0; }
  // Whether an entry, looked at without following a link, is this copy: an
  // ordinary file no other name shares.
  bool IsEntryOf(const HostStat& entry) const {
    return !entry.is_link && entry.IsOneNamedFile() && entry.device == device &&
           entry.inode == inode;
  }
};

// A new hidden copy beside the files of a directory, made exclusively.
struct CreatedCopy {
  FailureCode failure;
  std::string path;
  int descriptor = -1;
  CopyIdentity identity;  // when asked for
};
[[nodiscard]] CreatedCopy CreateHiddenCopy(HostFiles& host, HiddenNames& hidden,
                                           const std::string& directory, int permissions,
                                           OpenMode mode);
// The same, with the file it is, as the host tells from its descriptor: what
// a batch looks for under the file's name once the copy is put in place.
[[nodiscard]] CreatedCopy CreateIdentifiedCopy(HostFiles& host, HiddenNames& hidden,
                                               const std::string& directory, int permissions,
                                               OpenMode mode);

// Where a hidden copy stands while it is put in place: under its hidden name;
// swapped or renamed into its file's name, and not yet looked at there; or
// seen there, in place.
enum class CopyPlace { kHidden, kSwapped, kRenamed, kPlaced };

// What putting a copy in place came to: its failure, if any; whether it was
// swapped with the old file, which then lies under the copy's hidden name;
// and whether the name held something else, now back under the hidden name.
struct CopyPut {
  FailureCode failure;
  bool swapped = false;
  bool refused = false;
};

// Puts a hidden copy in its file's name: swapped with the file there when
// swap says so, else renamed over it; a swap the file system cannot make
// (which clears swaps_work) or that finds no file there becomes a rename. The
// name is then looked at, without following a link. The copy itself is then
// in place. Anything else had taken the copy's hidden name (a link, another
// name of some file, another file): it is moved out of the file's name again,
// swapped back so that the old file is there again, or renamed back to the
// hidden name so that no file is, and the file is refused (75). What the host
// cannot show is moved back too, and the look fails; a host that cannot move
// it back fails, and the copy stays moved, to be looked at again by the next
// call.
[[nodiscard]] CopyPut PutCopyInPlace(HostFiles& host, const std::string& copy_path,
                                     const std::string& path, const CopyIdentity& copy, bool swap,
                                     CopyPlace& place, bool& swaps_work);

}  // namespace vortane
