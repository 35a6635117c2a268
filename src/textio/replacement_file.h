#pragma once

#include <string>

#include "platform/host_files.h"
#include "textio/host_failure_codes.h"
#include "textio/text_file.h"

namespace vortane {

// Names for the hidden files of one run: a token that keeps the hidden files
// of two runs in one directory apart, and a count.
class HiddenNames {
 public:
  HiddenNames();
  std::string Next(const std::string& directory);

 private:
  std::string run_token_;
  long count_ = 0;
};

// Opens a file for replacement: the new content goes to a hidden file beside
// the old one, which stays whole until the close. Failures are raised.
void OpenReplacement(HostFiles& host, HiddenNames& hidden, TextFile& file, bool exists,
                     const HostStat& stat);

// Puts the written hidden file in place of the old file in one step.
[[nodiscard]] FailureCode PutReplacementInPlace(HostFiles& host, TextFile& file);

// Removes the hidden file of a replacement that is dropped; the old file
// stays as it was.
void DropReplacement(HostFiles& host, TextFile& file);

}  // namespace vortane
