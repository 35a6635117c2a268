#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/journal.h"
#include "textio/text_file.h"

namespace vortane {

// Where an append in place is journaled: the journal, and its name of the
// file's directory.
struct AppendRecord {
  JournalFile* journal = nullptr;
  std::string directory;
};

// Opens an existing file for appending and finds where the appended text
// begins: at the first end-of-file mark of the last 128 bytes, or at the end
// of the file. A symbolic link is refused. Failures are raised.
void OpenAppend(HostFiles& host, TextFile& file, const HostStat& stat);

// Where appended text begins in the bytes of a file: at the first end-of-file
// mark of its last 128 bytes, or at its end.
std::size_t AppendPointIn(std::string_view bytes);
// How far from its end a file's append point is looked for.
inline constexpr long kAppendLookBack = 128;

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

// Puts the bytes from the append point on back as they were: the file is cut
// to its old size and the overwritten tail written back. Host failures are
// given back.
[[nodiscard]] FailureCode RestoreTail(HostFiles& host, int fd, std::uint64_t original_size,
                                      std::uint64_t append_start, std::string_view tail);

}  // namespace vortane
