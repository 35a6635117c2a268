#pragma once

#include <optional>

#include "platform/host_files.h"
#include "store/append_file.h"
#include "textio/text_file.h"

namespace vortane {

// Opens an existing file for appending and finds where the appended text
// begins: at the first end-of-file mark of the last 128 bytes, or at the end
// of the file. A symbolic link is refused. Failures are raised.
void OpenAppend(HostFiles& host, TextFile& file, const HostStat& stat);

// A new file to append to is written beside its name, like a replacement;
// a symbolic link (one that names no file) in its place is refused.
void RefuseLinkInPlaceOfNewFile(HostFiles& host, const TextFile& file);

// Writes out the appended text in one write. With a record, the journal
// first holds what puts the file back, on stable storage, and learns once
// the text is whole and durable too; without one it cannot be journaled
// and is written as it is.
[[nodiscard]] FailureCode WriteOutAppended(HostFiles& host, TextFile& file,
                                           const std::optional<AppendRecord>& record);

// Puts an appended file back as it was before the opening: the appended
// bytes are cut off and the overwritten tail written back.
void PutBackAppended(HostFiles& host, TextFile& file);

}  // namespace vortane
