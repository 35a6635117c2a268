#pragma once

#include <string>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/own_names.h"
#include "store/placed_copy.h"
#include "textio/text_file.h"

namespace vortane {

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
void DropReplacement(HostFiles& host, std::string& temporary_path);

}  // namespace vortane
