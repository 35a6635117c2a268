#pragma once

#include <string>

#include "platform/host_files.h"
#include "textio/host_failure_codes.h"
#include "textio/text_file.h"

namespace vortane {

// Names for the hidden files of one run, ".vortane-<token>-<n>.tmp": the
// token, of the process id, the process's start and a random part, keeps the
// hidden files of two runs in one directory apart and tells a later run
// whether their writer still lives; a count keeps those of one run apart.
class HiddenNames {
 public:
  explicit HiddenNames(HostFiles& host);
  std::string Next(const std::string& directory);
  const std::string& Token() const { return run_token_; }

 private:
  std::string run_token_;
  long count_ = 0;
};

// Creates a new hidden file beside the files of the directory; its path and
// descriptor, or the failure of the opening.
[[nodiscard]] FailureCode CreateHiddenFile(HostFiles& host, HiddenNames& hidden,
                                           const std::string& directory, int permissions,
                                           OpenMode mode, std::string* path, int* descriptor);

// The permissions a file replacing one with this record is given.
int ReplacementPermissions(bool exists, const HostStat& stat);

// Opens a file for replacement: the new content goes to a hidden file beside
// the old one, which stays whole until the close. Failures are raised.
void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat);

// Puts the written hidden file in place of the old file in one step.
[[nodiscard]] FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file);

// Removes the hidden file of a replacement that is dropped; the old file
// stays as it was.
void DropReplacement(HostFiles& host, TextFile& file);

// The token of a hidden file a run writes, or "" for any other name.
std::string HiddenFileToken(const std::string& host_name);

// Whether the run of a token has ended: its process is gone, or the id now
// names a later process. A token that cannot be told is a live run's.
bool RunOfTokenEnded(HostFiles& host, const std::string& token);

// Gives up the lock a channel holds on its append note.
void ReleaseLock(HostFiles& host, TextFile& file);

}  // namespace vortane
