#pragma once

#include "platform/host_files.h"
#include "textio/host_names.h"
#include "textio/text_file.h"

namespace vortane {

// Opens a file for appending, creating it when it is not there, and finds
// where the appended text begins: at the first end-of-file mark of the last
// 128 bytes, or at the end of the file. Failures are raised.
void OpenAppend(HostFiles& host, HostNames& names, TextFile& file, bool exists,
                const HostStat& stat);

// Puts an appended file back as it was before the opening: a file the
// opening created goes; otherwise the appended bytes are cut off and the
// overwritten tail written back.
void PutBackAppended(HostFiles& host, HostNames& names, TextFile& file);

}  // namespace vortane
