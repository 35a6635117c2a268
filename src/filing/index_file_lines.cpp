#include "filing/index_file_lines.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// A read of an index file takes at most its first hundred lines, and the
// test of its last line one more; no line holds more than a text and its
// line end. Lines that do not end within that many bytes are longer than any
// text: the file is not read on.
constexpr std::uint64_t kIndexFileReach = (kIndexFileLines + 1) * (kTextLimit + kLineEnd.size());

// What a step learnt of the file is kept for the next while the batch drops
// nothing, unless tests ask that every step read the file.
void KeepKnown(RunState& state, const std::string& full_name) {
  KnownIndexFile& known = state.filing.known_index_file;
  known.generation = kNoGeneration;
  if (!state.filing.recall_files || !state.files.Batch().IsOpen()) return;
  if (known.full_name != full_name) known.full_name = full_name;
  known.generation = state.files.Batch().Generation();
}

IndexDataEnd DataEndAfter(LineEnd line_end) {
  switch (line_end) {
    case LineEnd::kReturnLineFeed:
      return IndexDataEnd::kAfterLineEnd;
    case LineEnd::kReturn:
      return IndexDataEnd::kAfterReturn;
    case LineEnd::kEndOfData:
      break;
  }
  return IndexDataEnd::kInLine;
}

// Reads lines on into the slots after the known ones, up to the hundredth
// or the end of data, and notes how the data ends. False at a line longer
// than a text.
bool ReadLinesOn(RunState& state, KnownIndexFile& known) {
  TextFiles& files = state.files;
  std::vector<std::string>& slots = state.filing.index_lines;
  bool read_any = false;
  while (known.line_count < kIndexFileLines && !files.AtEndOfData(kIndexChannel)) {
    const FileLine line = files.ReadCutLine(kIndexChannel);
    if (line.cut_at != kNotCut) return false;
    ++known.line_count;
    slots[static_cast<std::size_t>(known.line_count)].assign(line.text);
    read_any = true;
  }
  known.lines_after = !files.AtEndOfData(kIndexChannel);
  if (read_any) known.data_end = DataEndAfter(files.LastLineEnd(kIndexChannel));
  known.end_offset = files.ConsumedBytes(kIndexChannel);
  return true;
}

void StartKnowing(KnownIndexFile& known) {
  known.line_count = 0;
  known.lines_after = false;
  known.data_end = IndexDataEnd::kAfterLineEnd;
  known.end_offset = 0;
}

// The lines the bytes give, read on from the known ones as a read of the
// file would; the bytes lie at the offset. Kept unless that read would
// fail, which it is then left to.
void LearnLinesOf(RunState& state, const std::string& full_name, std::string_view bytes,
                  std::uint64_t offset) {
  KnownIndexFile& known = state.filing.known_index_file;
  state.files.OpenInMemory(bytes, kIndexChannel);
  const bool whole = ReadLinesOn(state, known);
  state.files.CloseChannel(kIndexChannel);
  known.end_offset += offset;
  if (whole && known.end_offset <= kIndexFileReach) KeepKnown(state, full_name);
}

}  // namespace

bool ReadsBackAsWritten(std::string_view line) {
  constexpr char kFileEndMark = 26;
  return std::none_of(line.begin(), line.end(), [](char c) {
    return c == '\0' || c == '\n' || c == '\r' || c == kFileEndMark;
  });
}

// What is known of the file of that name that the look-up found, or
// nullptr: while the batch holds what a step wrote, or has put it in place
// and the file found is still of the size it left, a read of the file gives
// what the step learnt of it.
const KnownIndexFile* RecalledIndexFile(RunState& state, const std::string& full_name,
                                        const FoundFile& found) {
  KnownIndexFile& known = state.filing.known_index_file;
  FileBatch& batch = state.files.Batch();
  if (known.generation == kNoGeneration || known.generation != batch.Generation() ||
      !batch.IsOpen() || known.full_name != full_name ||
      (!found.held && found.size != known.file_size)) {
    return nullptr;
  }
  return &known;
}

const KnownIndexFile& ReadIndexFile(RunState& state, const std::string& full_name,
                                    const FoundFile& found) {
  KnownIndexFile& known = state.filing.known_index_file;
  StartKnowing(known);
  known.file_size = found.held ? kUnknownSize : found.size;
  state.files.OpenText(full_name, kIndexChannel, OpenMode::kRead);
  state.files.SetReadReach(kIndexChannel, kIndexFileReach);
  if (!ReadLinesOn(state, known)) RaiseFailure(kIllegalFunctionCall);
  state.files.CloseChannel(kIndexChannel);
  KeepKnown(state, full_name);
  return known;
}

// The step wrote the file anew with the hundred lines of the slots, each
// with its line end; plain when each reads back as written.
void LearnRewritten(RunState& state, const std::string& full_name, std::string_view text,
                    bool plain) {
  KnownIndexFile& known = state.filing.known_index_file;
  StartKnowing(known);
  known.file_size = text.size();
  if (!plain) {
    LearnLinesOf(state, full_name, text, 0);
    return;
  }
  known.line_count = kIndexFileLines;
  known.end_offset = text.size();
  KeepKnown(state, full_name);
}

// The line was appended at the offset over old bytes, and those it did not
// overwrite follow it. Appended past an end-of-file mark, it is never read;
// at the end of the data, it is read on from there.
void LearnAppended(RunState& state, const std::string& full_name, const std::string& index_line,
                   std::uint64_t offset, std::size_t old_size, std::string_view rest) {
  KnownIndexFile& known = state.filing.known_index_file;
  assert(offset >= known.end_offset);
  known.file_size = offset + std::max(old_size, index_line.size() + kLineEnd.size());
  if (offset != known.end_offset) {
    KeepKnown(state, full_name);
    return;
  }
  if (known.data_end == IndexDataEnd::kAfterLineEnd && rest.empty() &&
      ReadsBackAsWritten(index_line)) {
    ++known.line_count;
    state.filing.index_lines[static_cast<std::size_t>(known.line_count)] = index_line;
    known.end_offset += index_line.size() + kLineEnd.size();
    KeepKnown(state, full_name);
    return;
  }
  std::string bytes;
  std::uint64_t bytes_offset = offset;
  // The last line is read again with what goes on with it.
  if (known.data_end == IndexDataEnd::kInLine) {
    bytes = state.filing.index_lines[static_cast<std::size_t>(known.line_count)];
    --known.line_count;
    bytes_offset -= bytes.size();
  }
  bytes.append(index_line).append(kLineEnd).append(rest);
  if (known.data_end == IndexDataEnd::kAfterReturn && bytes.front() == '\n') {
    bytes.erase(0, 1);
    ++bytes_offset;
  }
  known.data_end = IndexDataEnd::kAfterLineEnd;
  LearnLinesOf(state, full_name, bytes, bytes_offset);
}

void LearnCreated(RunState& state, const std::string& full_name, const std::string& index_line) {
  // As the line appended to an empty file.
  StartKnowing(state.filing.known_index_file);
  LearnAppended(state, full_name, index_line, 0, 0, {});
}

}  // namespace vortane
