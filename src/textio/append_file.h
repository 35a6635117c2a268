#pragma once

#include <cstddef>
#include <string_view>

#include "platform/host_files.h"
#include "textio/host_failure_codes.h"
#include "textio/text_file.h"

namespace vortane {

// Opens an existing file for appending, puts back a torn append that an
// ended run left (with settle_note), and finds where the appended text
// begins: at the first end-of-file mark of the last 128 bytes, or at the end
// of the file. A symbolic link is refused. Failures are raised.
void OpenAppend(HostFiles& host, TextFile& file, const HostStat& stat, bool settle_note);

// Where appended text begins in the bytes of a file: at the first end-of-file
// mark of its last 128 bytes, or at its end.
std::size_t AppendPointIn(std::string_view bytes);

// A new file to append to is written beside its name, like a replacement;
// a symbolic link (one that names no file) in its place is refused.
void RefuseLinkInPlaceOfNewFile(HostFiles& host, const TextFile& file);

// Writes out the appended text in one piece; one that a kill could tear
// leaves a note beside the file while it is written.
[[nodiscard]] FailureCode WriteOutAppended(HostFiles& host, TextFile& file);

// Puts an appended file back as it was before the opening: the appended
// bytes are cut off and the overwritten tail written back.
void PutBackAppended(HostFiles& host, TextFile& file);

}  // namespace vortane
