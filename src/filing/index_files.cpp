#include "filing/index_files.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filing/index_file_lines.h"
#include "textio/station_files.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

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
    plain = plain && ReadsBackAsWritten(slot);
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
    // A line of the old one's length leaves the later lines where they were.
    if (index_line.size() != slot.size()) {
      for (std::size_t later = at + 1; later < kIndexLineSlots; ++later) {
        filing.index_line_starts[later] += index_line.size();
        filing.index_line_starts[later] -= slot.size();
      }
    }
    slot = index_line;
    return ReadsBackAsWritten(index_line);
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
  return !replaced || ReadsBackAsWritten(index_line);
}

void MakeIndexLineSlots(FilingValues& filing) {
  if (filing.index_lines.size() < kIndexLineSlots) filing.index_lines.resize(kIndexLineSlots);
}

// .342 belongs to the file of hundred 3. A step names it three times, and
// the next message is mostly of the same hundred: the names are made again
// only for another one.
const IndexFileNames& IndexFileOf(RunState& state, const std::string& index_line) {
  IndexFileNames& names = state.filing.index_file;
  // An index line begins with its number extension.
  assert(index_line.size() >= 2);
  const char hundreds_digit = index_line.size() >= 2 ? index_line[1] : '\0';
  if (names.full_name.empty() || names.hundreds_digit != hundreds_digit ||
      names.area != state.command_line.area ||
      names.message_directory != state.setup.message_directory) {
    names.hundreds_digit = hundreds_digit;
    names.area = state.command_line.area;
    names.message_directory = state.setup.message_directory;
    names.bare_name = IndexFileName(names.area, hundreds_digit);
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
    LearnCreated(state, full_name, index_line);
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
  const KnownIndexFile* recalled = RecalledIndexFile(state, full_name, found);
  const KnownIndexFile& known =
      recalled != nullptr ? *recalled : ReadIndexFile(state, full_name, found);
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
