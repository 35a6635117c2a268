#include "filing/index_files.h"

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

// The Subject line always begins "Subject : "; the space after the colon
// stays, so the subject follows the comma with two spaces.
constexpr std::size_t kSubjectCut = 9;

// The number extension at the start of an index line.
constexpr long kNumberPrefix = 4;

bool SameNumber(const std::string& line, const std::string& index_line) {
  if (line.size() < static_cast<std::size_t>(kNumberPrefix)) return false;
  // Compared in place: the index step reads up to a hundred lines a message.
  const auto prefix = static_cast<std::size_t>(kNumberPrefix);
  return SameText(std::string_view(line).substr(0, prefix),
                  std::string_view(index_line).substr(0, prefix));
}

struct IndexFileNames {
  std::string bare_name;
  std::string full_name;
};

// .342 belongs to the file of hundred 3.
IndexFileNames IndexFileOf(const RunState& state, const std::string& index_line) {
  const std::string hundreds_digit = MidPart(index_line, 2, 1);
  IndexFileNames names;
  names.bare_name = JoinText({state.command_line.area, hundreds_digit, ".IDX"});
  names.full_name = JoinText({state.setup.message_directory, names.bare_name});
  return names;
}

}  // namespace

std::string BuildIndexLine(const std::string& number_extension, const std::string& sender_call,
                           const std::string& subject_line) {
  std::string_view subject = subject_line;
  subject.remove_prefix(subject.size() < kSubjectCut ? subject.size() : kSubjectCut);
  // A sender and subject that together would make the line longer than a
  // text lose their end: the index file must stay readable line by line.
  std::string index_line = number_extension;
  index_line.append(" < ").append(sender_call).append(", ").append(subject);
  if (index_line.size() > kTextLimit) index_line.resize(kTextLimit);
  return index_line;
}

void RecordIndexLine(RunState& state, const std::string& index_line) {
  const auto [bare_name, full_name] = IndexFileOf(state, index_line);
  state.failure.current_file_name = full_name;

  if (!state.files.Names().FileExists(full_name, bare_name)) {
    state.files.OpenText(full_name, kIndexChannel, OpenMode::kWrite);
    state.files.WriteLine(kIndexChannel, index_line);
    state.files.CloseChannel(kIndexChannel);
    return;
  }

  std::vector<std::string>& slots = state.filing.index_lines;
  if (slots.size() < kIndexLineSlots) slots.resize(kIndexLineSlots);
  state.files.OpenText(full_name, kIndexChannel, OpenMode::kRead);
  int line_count = 0;
  while (!state.files.AtEndOfData(kIndexChannel)) {
    ++line_count;
    // Read into the slot itself: its room serves again at the next message.
    std::string& slot = slots[static_cast<std::size_t>(line_count)];
    state.files.ReadLineInto(kIndexChannel, slot);
    // A message that reuses its number takes over the older message's line.
    if (SameNumber(slot, index_line)) slot = index_line;
    if (line_count >= kIndexFileLines) break;
  }
  state.files.CloseChannel(kIndexChannel);

  if (line_count >= kIndexFileLines) {
    state.files.OpenText(full_name, kIndexChannel, OpenMode::kWrite);
    for (int slot_number = 1; slot_number <= kIndexFileLines; ++slot_number) {
      state.files.WriteLine(kIndexChannel, slots[static_cast<std::size_t>(slot_number)]);
    }
  } else {
    state.files.OpenText(full_name, kIndexChannel, OpenMode::kAppend);
    state.files.WriteLine(kIndexChannel, index_line);
  }
  state.files.CloseChannel(kIndexChannel);
}

bool IndexFileEndsWith(RunState& state, const std::string& index_line) {
  const auto [bare_name, full_name] = IndexFileOf(state, index_line);
  state.failure.current_file_name = full_name;
  if (!state.files.Names().FileExists(full_name, bare_name)) return false;
  state.files.OpenText(full_name, kIndexChannel, OpenMode::kRead);
  std::string line;
  while (!state.files.AtEndOfData(kIndexChannel)) state.files.ReadLineInto(kIndexChannel, line);
  state.files.CloseChannel(kIndexChannel);
  return line == index_line;
}

}  // namespace vortane
