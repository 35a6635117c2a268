#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_files.h"
#include "textio/text_file.h"

namespace vortane {

// The read-ahead room of a file open for reading.
inline constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;

// HasData when the read-ahead bytes are used up or stand at a mark.
bool ReachData(HostFiles& host, TextFile& file);

// Whether a byte is left before the end of data; meeting the end sets the
// at-end flag, and an end-of-file mark stays unread. A refused read is
// raised.
inline bool HasData(HostFiles& host, TextFile& file) {
  const ReadState& read = file.Read();
  if (read.position < file.fill && !read.at_end && file.buffer[read.position] != kEndOfFileMark) {
    return true;
  }
  return ReachData(host, file);
}

// What a line longer than a text meets: failure 5, or the cut of its bytes
// past the longest text (which are read and dropped, so memory stays bounded).
enum class LongLine { kRaise, kCut };

// The next line into a text the caller keeps: a CR ends it and takes an LF
// right after it along; a line feed alone does not end a line, nor does a CR
// right after one; NUL bytes are dropped. Raises past the end of data, and
// with 5 for a line that does not end before the file's reach. Gives whether
// a line end ended the line, not the end of data.
bool ReadLineFrom(HostFiles& host, TextFile& file, std::string& line,
                  LongLine long_line = LongLine::kRaise);

// A line read with the cut of LongLine::kCut: its text, which holds until the
// file is read on; where its bytes begin and end in the file, line end
// included; where its cut began, or kNotCut; whether a line end ended it.
struct FileLine {
  std::string_view text;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t cut_at = kNotCut;
  bool ended = false;
};

// ReadLineFrom with the cut, copying nothing when the line lies whole in the
// read-ahead bytes.
FileLine ReadCutLine(HostFiles& host, TextFile& file);

// Lines read on with the cut up to the end of data or to a line that begins
// with the prefix, which is not empty: where the lines before that line begin
// and end, and that line when there is one.
struct SkippedLines {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool found = false;
  FileLine line;
};
SkippedLines SkipLinesTo(HostFiles& host, TextFile& file, std::string_view prefix);

// The bytes the reads have taken so far: where the next line begins.
std::uint64_t ConsumedBytes(const TextFile& file);
// A digest of those bytes.
std::uint64_t ConsumedDigest(TextFile& file);
// Whether the data ended at an end-of-file mark, which stands where the next
// line would begin.
bool EndsAtMark(const TextFile& file);

}  // namespace vortane
