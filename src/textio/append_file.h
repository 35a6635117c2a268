#pragma once

#include "platform/host_files.h"
#include "textio/host_failure_codes.h"
#include "textio/host_names.h"
#include "textio/text_file.h"

namespace vortane {

// Opens a file for appending, creating it when it is not there, puts back
// a torn append that an ended run left, and finds where the appended text
// begins: at the first end-of-file mark of the last 128 bytes, or at the end
// of the file. A symbolic link is refused. Failures are raised; a file the
// opening created is then removed again.
void OpenAppend(HostFiles& host, HostNames& names, TextFile& file, bool exists,
                const HostStat& stat);

// Writes out the appended text in one piece; one that a kill could tear
// leaves a note beside the file while it is written.
[[nodiscard]] FailureCode WriteOutAppended(HostFiles& host, TextFile& file);

// Puts an appended file back as it was before the opening: a file the
// opening created goes; otherwise the appended bytes are cut off and the
// overwritten tail written back.
void PutBackAppended(HostFiles& host, HostNames& names, TextFile& file);

}  // namespace vortane
