#include "filing/index_files.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// An index file holds at most this many lines; a full file is rewritten in
// place instead of growing.
constexpr int kIndexFileLines = 100;
constexpr std::size_t kIndexLineSlots = 102;
// The number extensions .000 to .999.
constexpr std::size_t kPlainNumbers = 1000;

// The Subject line always begins "Subject : "; the space after the colon
// stays, so the subject follows the comma with two spaces.
constexpr std::size_t kSubjectCut = 9;

// The number extension at the start of an index line.
constexpr long kNumberPrefix = 4;

// The number extension an index line begins with; a line too short to hold
// one has none, and takes over no line.
std::string_view NumberPrefix(const std::string& line) {
  const auto prefix = static_cast<std::size_t>(kNumberPrefix);
  return line.size() < prefix ? std::string_view() : std::string_view(line).substr(0, prefix);
}

// Compared in place from the last digit on: the index step compares up to a
// hundred lines a message, and every line of one file has its hundreds digit.
bool BeginsWith(const std::string& line, std::string_view number) {
  if (number.empty() || line.size() < number.size()) return false;
  for (std::size_t at = number.size(); at > 0; --at) {
    if (line[at - 1] != number[at - 1]) return false;
  }
  return true;
}

// The bytes a line reads back differently with: the ends of lines, NUL (dropped)
// and the end-of-file mark.
bool PlainLine(std::string_view line) {
  constexpr char kFileEndMark = 26;
  return std::none_of(line.begin(), line.end(), [](char c) {
    return c == '\0' || c == '\n' || c == '\r' || c == kFileEndMark;
  });
}

// A read of an index file takes at most its first hundred lines, and the
// test of its last line one more; no line holds more than a text and its
// line end. Lines that do not end within that many bytes are longer than any
// text: the file is not read on.
constexpr std::uint64_t kIndexFileReach = (kIndexFileLines + 1) * (kTextLimit + kLineEnd.size());

// What is known of the file of that name that the look-up found, or
// nullptr: while the batch holds what a step wrote, or has put it in place
// and the file found is still of the size it left, a read of the file gives
// what the step learnt of it.
KnownIndexFile* RecalledIndexFile(RunState& state, const std::string& full_name,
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

// What a step learnt of the file is kept for the next while the batch holds
// it, unless tests ask that every step read the file.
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

// Reads up to a hundred lines into slots 1..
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

// The lines of the file as a read gives them: known from a step of this
// batch, or read.
const KnownIndexFile& IndexFileLines(RunState& state, const std::string& full_name,
                                     const FoundFile& found) {
  if (const KnownIndexFile* known = RecalledIndexFile(state, full_name, found)) return *known;
  return ReadIndexFile(state, full_name, found);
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
  if (known.data_end == IndexDataEnd::kAfterLineEnd && rest.empty() && PlainLine(index_line)) {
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

// The place of a plain number extension, .000 to .999, in the table of the
// slots of the numbers; -1 for any other beginning of a line.
int NumberPlace(std::string_view number) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (number.size() != 4 || number[0] != '.' || !digit(number[1]) || !digit(number[2]) ||
      !digit(number[3])) {
    return -1;
  }
  return (number[1] - '0') * 100 + (number[2] - '0') * 10 + (number[3] - '0');
}

// The text of a full index file put together from the slots, the new line
// in the place of the lines of its number: a message that reuses its number
// takes over the older message's line. Where each line begins is kept, and
// the slot of each number while no number has two lines. True when every
// line reads back as written.
bool ComposeIndexText(FilingValues& filing, const std::string& index_line) {
  bool plain = true;
  std::string& text = filing.index_text;
  text.clear();
  filing.index_line_starts.assign(kIndexLineSlots, 0);
  filing.index_slot_of_number.assign(kPlainNumbers, 0);
  filing.index_numbers_apart = true;
  const std::string_view number = NumberPrefix(index_line);
  for (int slot_number = 1; slot_number <= kIndexFileLines; ++slot_number) {
    const auto at = static_cast<std::size_t>(slot_number);
    std::string& slot = filing.index_lines[at];
    if (BeginsWith(slot, number)) slot = index_line;
    plain = plain && PlainLine(slot);
    filing.index_line_starts[at] = text.size();
    text.append(slot).append(kLineEnd);
    const int place = NumberPlace(NumberPrefix(slot));
    if (place < 0) continue;
    int& slot_of_number = filing.index_slot_of_number[static_cast<std::size_t>(place)];
    if (slot_of_number != 0) filing.index_numbers_apart = false;
    slot_of_number = slot_number;
  }
  return plain;
}

// The text the last step wrote, changed where the lines of the new line's
// number are: found in the table when each number has one line, otherwise
// by comparing every line. Its lines read back as written; true when they
// still do.
bool ReplaceInIndexText(FilingValues& filing, const std::string& index_line) {
  std::string& text = filing.index_text;
  const int place = NumberPlace(NumberPrefix(index_line));
  if (filing.index_numbers_apart && place >= 0) {
    const int slot_number = filing.index_slot_of_number[static_cast<std::size_t>(place)];
    // A full file without a line of the number stays as it is.
    if (slot_number == 0) return true;
    const auto at = static_cast<std::size_t>(slot_number);
    std::string& slot = filing.index_lines[at];
    text.replace(filing.index_line_starts[at], slot.size(), index_line);
    for (std::size_t later = at + 1; later < kIndexLineSlots; ++later) {
      filing.index_line_starts[later] += index_line.size();
      filing.index_line_starts[later] -= slot.size();
    }
    slot = index_line;
    return PlainLine(index_line);
  }
  // The lines may move unseen by the table: it serves no more.
  filing.index_numbers_apart = false;
  const std::string_view number = NumberPrefix(index_line);
  std::size_t line_start = 0;
  bool replaced = false;
  for (int slot_number = 1; slot_number <= kIndexFileLines; ++slot_number) {
    std::string& slot = filing.index_lines[static_cast<std::size_t>(slot_number)];
    if (BeginsWith(slot, number)) {
      text.replace(line_start, slot.size(), index_line);
      slot = index_line;
      replaced = true;
    }
    line_start += slot.size() + kLineEnd.size();
  }
  return !replaced || PlainLine(index_line);
}

void MakeIndexLineSlots(FilingValues& filing) {
  if (filing.index_lines.size() < kIndexLineSlots) filing.index_lines.resize(kIndexLineSlots);
}

// .342 belongs to the file of hundred 3. A step names it three times, and
// the next message is mostly of the same hundred: the names are made again
// only for another one.
const IndexFileNames& IndexFileOf(RunState& state, const std::string& index_line) {
  IndexFileNames& names = state.filing.index_file;
  const std::string hundreds_digit = MidPart(index_line, 2, 1);
  if (names.full_name.empty() || names.hundreds_digit != hundreds_digit ||
      names.area != state.command_line.area ||
      names.message_directory != state.setup.message_directory) {
    names.hundreds_digit = hundreds_digit;
    names.area = state.command_line.area;
    names.message_directory = state.setup.message_directory;
    names.bare_name = JoinText({names.area, hundreds_digit, ".IDX"});
    names.full_name = JoinText({names.message_directory, names.bare_name});
  }
  return names;
}

}  // namespace

std::string BuildIndexLine(const std::string& number_extension, const std::string& sender_call,
                           const std::string& subject_line) {
  std::string_view subject = subject_line;
  subject.remove_prefix(subject.size() < kSubjectCut ? subject.size() : kSubjectCut);
  // A sender and subject that together would make the line longer than a
  // text lose their end: the index file must stay readable line by line.
  std::string index_line;
  index_line.reserve(number_extension.size() + sender_call.size() + subject.size() + 5);
  index_line.append(number_extension)
      .append(" < ")
      .append(sender_call)
      .append(", ")
      .append(subject);
  if (index_line.size() > kTextLimit) index_line.resize(kTextLimit);
  return index_line;
}

namespace {

void RecordLine(RunState& state, const std::string& index_line, const std::string& bare_name,
                const std::string& full_name) {
  FilingValues& filing = state.filing;
  FoundFile found;
  const bool exists = state.files.Names().FileExists(full_name, bare_name, &found);
  const KnownIndexFile* recalled = exists ? RecalledIndexFile(state, full_name, found) : nullptr;
  const bool text_known = filing.index_text_known && recalled != nullptr;
  filing.index_text_known = false;

  if (!exists) {
    filing.known_index_file.generation = kNoGeneration;
    state.files.OpenText(full_name, kIndexChannel, OpenMode::kWrite);
    state.files.WriteLine(kIndexChannel, index_line);
    state.files.CloseChannel(kIndexChannel);
    // As the line appended to an empty file.
    StartKnowing(filing.known_index_file);
    LearnAppended(state, full_name, index_line, 0, 0, {});
    return;
  }
  const int line_count =
      (recalled != nullptr ? *recalled : ReadIndexFile(state, full_name, found)).line_count;
  // Known again only once this step has written the file.
  filing.known_index_file.generation = kNoGeneration;
  if (line_count >= kIndexFileLines) {
    const bool plain =
        text_known ? ReplaceInIndexText(filing, index_line) : ComposeIndexText(filing, index_line);
    state.files.OpenText(full_name, kIndexChannel, OpenMode::kWrite);
    state.files.WriteText(kIndexChannel, filing.index_text);
    state.files.CloseChannel(kIndexChannel);
    filing.index_text_known = plain;
    LearnRewritten(state, full_name, filing.index_text, plain);
    return;
  }
  state.files.OpenText(full_name, kIndexChannel, OpenMode::kAppend);
  const AppendPoint point = state.files.AppendPointOf(kIndexChannel);
  const std::uint64_t append_offset = point.offset;
  const std::size_t old_size = point.old_bytes.size();
  // What the line does not overwrite of the old bytes after the append point.
  const std::size_t written = index_line.size() + kLineEnd.size();
  const std::string rest(point.old_bytes.size() > written ? point.old_bytes.substr(written)
                                                          : std::string_view());
  state.files.WriteLine(kIndexChannel, index_line);
  state.files.CloseChannel(kIndexChannel);
  LearnAppended(state, full_name, index_line, append_offset, old_size, rest);
}

// The last line of a file of at most a hundred: an earlier attempt that
// appended the line left a file of no more.
bool EndsWith(RunState& state, const std::string& index_line, const std::string& bare_name,
              const std::string& full_name) {
  FoundFile found;
  if (!state.files.Names().FileExists(full_name, bare_name, &found)) return false;
  const KnownIndexFile& known = IndexFileLines(state, full_name, found);
  return known.line_count > 0 && !known.lines_after &&
         state.filing.index_lines[static_cast<std::size_t>(known.line_count)] == index_line;
}

}  // namespace

const std::string& IndexFileName(RunState& state, const std::string& index_line) {
  return IndexFileOf(state, index_line).full_name;
}

void RecordIndexLine(RunState& state, const std::string& index_line) {
  MakeIndexLineSlots(state.filing);
  const IndexFileNames& names = IndexFileOf(state, index_line);
  NamingFile(names.full_name,
             [&] { RecordLine(state, index_line, names.bare_name, names.full_name); });
}

bool IndexFileEndsWith(RunState& state, const std::string& index_line) {
  MakeIndexLineSlots(state.filing);
  const IndexFileNames& names = IndexFileOf(state, index_line);
  return NamingFile(names.full_name,
                    [&] { return EndsWith(state, index_line, names.bare_name, names.full_name); });
}

}  // namespace vortane
