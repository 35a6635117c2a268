#include "textio/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure.h"

namespace vortane {
namespace {

constexpr std::size_t kLineLimit = 32767;

// The bytes are the next ones of the file, taken from offset on.
void AppendToLine(TextFile& file, std::string& line, const char* bytes, std::size_t count,
                  std::uint64_t offset, LongLine long_line) {
  ReadState& read = file.Read();
  if (line.size() + count > kLineLimit) {
    if (long_line == LongLine::kRaise) RaiseFailure(kIllegalFunctionCall);
    count = kLineLimit - line.size();
    if (read.cut_at == kNotCut) read.cut_at = offset + count;
  }
  line.append(bytes, count);
}

bool EndsRun(char c) { return c == 0 || c == '\n' || c == '\r' || c == kEndOfFileMark; }

// The first byte that ends a run of plain line bytes. Every byte that matters
// to a line (0, LF, CR, the end-of-file mark) is below 32, so eight bytes at a
// time are tested for one below 32; the lowest flagged byte is exact.
const char* FindRunEnd(const char* begin, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* at = begin;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions for it:
  // a byte is below 32 when it is its own minimum with 31.
  const __m128i below_space_limit = _mm_set1_epi8(31);
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto flagged = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space_limit), bytes)));
    if (flagged == 0) {
      at += 16;
      continue;
    }
    const char* candidate = at + std::countr_zero(flagged);
    if (EndsRun(*candidate)) return candidate;
    at = candidate + 1;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      const std::uint64_t below_space = (word - kOnes * 32) & ~word & kHighBits;
      if (below_space == 0) {
        at += 8;
        continue;
      }
      const char* candidate = at + std::countr_zero(below_space) / 8;
      if (EndsRun(*candidate)) return candidate;
      at = candidate + 1;
    }
  }
  return std::find_if(at, end, EndsRun);
}

void TakeIntoDigest(TextFile& file) {
  ReadState& read = file.Read();
  read.consumed_digest.Add(
      std::string_view(file.buffer.data() + read.digested, read.position - read.digested));
  read.digested = read.position;
}

bool Refill(HostFiles& host, TextFile& file) {
  ReadState& read = file.Read();
  // A held file is read from memory: its bytes are all in the buffer.
  if (file.descriptor < 0) return false;
  // Every byte of the buffer has been taken: the digest takes them too.
  TakeIntoDigest(file);
  read.digested = 0;
  const long count = host.Read(file.descriptor, file.buffer.data(), file.buffer.size());
  if (const HostError error = ErrorOf(count)) RaiseFailure(ReadFailureCode(error));
  read.position = 0;
  file.fill = static_cast<std::size_t>(count);
  read.bytes_read += static_cast<std::uint64_t>(count);
  return count > 0;
}

// A CR ends a line and takes an LF right after it along.
void TakeLineFeedAfterReturn(HostFiles& host, TextFile& file) {
  ReadState& read = file.Read();
  read.line_end = LineEnd::kReturn;
  if (HasData(host, file) && file.buffer[read.position] == '\n') {
    ++read.position;
    read.line_end = LineEnd::kReturnLineFeed;
  }
}

// The bytes from the position on that a line may take before the reach.
std::size_t RoomBeforeReach(const TextFile& file, std::size_t wanted) {
  const ReadState& read = file.Read();
  const std::uint64_t room = read.reach - ConsumedBytes(file);
  return room < wanted ? static_cast<std::size_t>(room) : wanted;
}

// The common line: a run of plain bytes ended by a CR, no longer than a
// text, with the byte after the CR read ahead too, so that taking the line
// end reads nothing. Such a line is taken where it lies; any other is left
// to ReadLineFrom.
bool TakeLineInPlace(HostFiles& host, TextFile& file, std::string_view& text) {
  ReadState& read = file.Read();
  if (!HasData(host, file)) return false;
  std::size_t room = std::min<std::size_t>(file.fill - read.position, kLineLimit + 1);
  if (read.reach != kNoReach) {
    // A line that does not end before the reach is left to fail.
    if (ConsumedBytes(file) >= read.reach) return false;
    room = RoomBeforeReach(file, room);
  }
  const char* begin = file.buffer.data() + read.position;
  const char* end = file.buffer.data() + file.fill;
  const char* scan_end = begin + room;
  const char* stop = FindRunEnd(begin, scan_end);
  if (stop == scan_end || *stop != '\r' || end - stop < 2) return false;
  text = std::string_view(begin, static_cast<std::size_t>(stop - begin));
  read.cut_at = kNotCut;
  read.position += text.size() + 1;
  TakeLineFeedAfterReturn(host, file);
  return true;
}

}  // namespace

bool ReachData(HostFiles& host, TextFile& file) {
  ReadState& read = file.Read();
  if (read.at_end) return false;
  if (read.position == file.fill && !Refill(host, file)) {
    read.at_end = true;
    return false;
  }
  if (file.buffer[read.position] == kEndOfFileMark) {
    read.at_end = true;
    return false;
  }
  return true;
}

bool ReadLineFrom(HostFiles& host, TextFile& file, std::string& line, LongLine long_line) {
  ReadState& read = file.Read();
  if (!HasData(host, file)) RaiseFailure(kInputPastEndOfFile);
  line.clear();
  read.cut_at = kNotCut;
  // Whether the last byte taken into the line, kept or cut, was an LF.
  bool after_line_feed = false;
  while (HasData(host, file)) {
    // A line that does not end before the reach is longer than any text.
    if (ConsumedBytes(file) >= read.reach) RaiseFailure(kIllegalFunctionCall);
    const char* begin = file.buffer.data() + read.position;
    const char* end = begin + RoomBeforeReach(file, file.fill - read.position);
    const char* stop = FindRunEnd(begin, end);
    if (stop != begin) {
      AppendToLine(file, line, begin, static_cast<std::size_t>(stop - begin), ConsumedBytes(file),
                   long_line);
      after_line_feed = false;
    }
    read.position += static_cast<std::size_t>(stop - begin);
    if (stop == end || *stop == kEndOfFileMark) continue;
    const char c = *stop;
    ++read.position;
    if (c == 0) continue;  // dropped
    if (c == '\n' || after_line_feed) {
      AppendToLine(file, line, &c, 1, ConsumedBytes(file) - 1, long_line);
      after_line_feed = c == '\n';
      continue;
    }
    TakeLineFeedAfterReturn(host, file);
    return true;
  }
  read.line_end = LineEnd::kEndOfData;
  return false;
}

FileLine ReadCutLine(HostFiles& host, TextFile& file) {
  ReadState& read = file.Read();
  FileLine line;
  line.begin = ConsumedBytes(file);
  line.ended = TakeLineInPlace(host, file, line.text);
  if (!line.ended) {
    line.ended = ReadLineFrom(host, file, read.line_room, LongLine::kCut);
    line.text = read.line_room;
  }
  line.end = ConsumedBytes(file);
  line.cut_at = read.cut_at;
  return line;
}

SkippedLines SkipLinesTo(HostFiles& host, TextFile& file, std::string_view prefix) {
  SkippedLines skipped;
  skipped.begin = ConsumedBytes(file);
  skipped.end = skipped.begin;
  while (HasData(host, file)) {
    const FileLine line = ReadCutLine(host, file);
    // Most lines differ from the prefix in their first byte.
    if (!line.text.empty() && line.text[0] == prefix[0] && line.text.starts_with(prefix)) {
      skipped.found = true;
      skipped.line = line;
      break;
    }
    skipped.end = line.end;
  }
  return skipped;
}

std::uint64_t ConsumedBytes(const TextFile& file) {
  const ReadState& read = file.Read();
  return read.bytes_read - (file.fill - read.position);
}

std::uint64_t ConsumedDigest(TextFile& file) {
  ReadState& read = file.Read();
  TakeIntoDigest(file);
  return read.consumed_digest.Value();
}

bool EndsAtMark(const TextFile& file) {
  const ReadState& read = file.Read();
  return read.at_end && read.position < file.fill && file.buffer[read.position] == kEndOfFileMark;
}

}  // namespace vortane
