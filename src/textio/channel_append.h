#pragma once

#include <optional>

#include "platform/host_files.h"
#include "store/append_file.h"
#include "store/file_batch.h"
#include "textio/text_file.h"

namespace vortane {

// Opens an existing file for appending and finds where the appended text
// begins: at the first end-of-file mark of the last 128 bytes, or at the end
// of the file. A symbolic link is refused. Failures are raised.
void OpenAppend(HostFiles& host, TextFile& file, const HostStat& stat);

// In an open batch, appends to the file in place, its text the batch's, when
// the batch may tie it to itself and the file is the run's user's own,
// ordinary, writable file of one name; false leaves the channel as it was,
// to append as a held file. The batch's first pass journals what puts the
// file back before it writes; a later one goes on where the pass before it
// ended. Failures are raised.
bool OpenBatchExtension(HostFiles& host, FileBatch& batch, TextFile& file);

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
// bytes are cut off and the overwritten tail written back. Gives the failure
// when the host refuses it.
[[nodiscard]] FailureCode PutBackAppended(HostFiles& host, TextFile& file);

}  // namespace vortane
