#pragma once

#include <vector>

#include "base/failure.h"
#include "platform/host_files.h"
#include "store/held_files.h"
#include "textio/text_file.h"

namespace vortane {

// The appends of an open batch. Each is made on a copy of the whole file,
// which the batch puts in place like a replacement.

// The old bytes of a file appended to in a batch: the file's or its hidden
// copy's, read whole; a large file's are left to read from the descriptor
// given.
ByteBuffer OldBytesOf(HostFiles& host, const TextFile& file, bool exists, const HostStat& stat,
                      const HeldFile* held, int* large);
// Copies what can be read from the descriptor into the channel's hidden
// copy, but for its last bytes, which stay in the buffer: the append point
// lies among them.
[[nodiscard]] FailureCode CopyAllButEnd(HostFiles& host, TextFile& file, int fd);
// What the appended text did not overwrite of the old tail follows it.
[[nodiscard]] FailureCode PutRestOfTail(HostFiles& host, TextFile& file);
// The whole new content of an appended file in its buffer: the old bytes to
// the append point, the appended text, and what it did not overwrite of the
// old tail.
void AddRestOfTail(TextFile& file);
// A file held in its hidden copy and appended to again in the same batch is
// written on at the copy's end, when nothing there is overwritten: copying
// it again would cost the whole file at each append. True when the channel
// now writes on that copy; false leaves the copy as it was. Another file in
// the copy's place raises 75.
bool ContinueHeldCopy(HostFiles& host, TextFile& file, const HeldFile& held);

}  // namespace vortane
