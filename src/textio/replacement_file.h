#pragma once

#include <string>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/own_names.h"
#include "store/placed_copy.h"
#include "textio/text_file.h"

namespace vortane {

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

// The permissions a file replacing one with this record is given.
int ReplacementPermissions(bool exists, const HostStat& stat);

// Opens a file for replacement: the new content goes to a hidden copy beside
// the old one, which stays whole until the close. Failures are raised.
void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat);

// Puts the written hidden copy in place of the old file in one step.
[[nodiscard]] FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file);

// Removes the hidden copy of a replacement that is dropped; the old file
// stays as it was.
void DropReplacement(HostFiles& host, TextFile& file);

}  // namespace vortane
