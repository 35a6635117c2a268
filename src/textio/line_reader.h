#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_files.h"
#include "textio/text_file.h"

namespace vortane {

// The read-ahead room of a file open for reading.
inline constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;

// Whether a byte is left before the end of data; meeting the end sets the
// at-end flag, and an end-of-file mark stays unread. A refused read is
// raised.
bool HasData(HostFiles& host, TextFile& file);

// What a line longer than a text meets: failure 5, or the cut of its bytes
// past the longest text (which are read and dropped, so memory stays bounded).
enum class LongLine { kRaise, kCut };

// The next line into a text the caller keeps: a CR ends it and takes an LF
// right after it along; a line feed alone does not end a line, nor does a CR
// right after one; NUL bytes are dropped. Raises past the end of data.
void ReadLineFrom(HostFiles& host, TextFile& file, std::string& line,
                  LongLine long_line = LongLine::kRaise);

// The bytes the reads have taken so far: where the next line begins.
std::uint64_t ConsumedBytes(const TextFile& file);
// A digest of those bytes.
std::uint64_t ConsumedDigest(TextFile& file);
// Where the cut of the last line read began; empty when it was taken whole.
std::optional<std::uint64_t> CutOfLastLine(const TextFile& file);
// Whether the data ended at an end-of-file mark, which stands where the next
// line would begin.
bool EndsAtMark(const TextFile& file);

}  // namespace vortane
