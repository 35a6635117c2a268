#include "filing/message_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "textio/station_files.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::string_view kReplyNote = " -- ( Reply to this station )";
constexpr std::string_view kFilingNote = " --  Filed by Grisel as ";

// Cuts the lines by as many bytes in all as they are longer together than
// the room, the longest first, so that short lines stay whole.
void CutToFit(std::span<std::string_view> lines, std::size_t room) {
  std::size_t total = 0;
  std::size_t longest = 0;
  for (const std::string_view line : lines) {
    total += line.size();
    longest = std::max(longest, line.size());
  }
  if (total <= room) return;
  const auto kept_within = [&](std::size_t cap) {
    std::size_t kept = 0;
    for (const std::string_view line : lines) kept += std::min(line.size(), cap);
    return kept;
  };
  // The longest length every line may keep, found by halving.
  std::size_t low = 0;
  std::size_t high = longest;
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (kept_within(middle) <= room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // What the cap leaves over goes one byte each to the lines it cuts.
  std::size_t left_over = room - kept_within(low);
  for (std::string_view& line : lines) {
    if (line.size() <= low) continue;
    std::size_t keep = low;
    if (left_over > 0) {
      ++keep;
      --left_over;
    }
    line = line.substr(0, keep);
  }
}

}  // namespace

void ComposeHeaderBlock(std::string& block, const CapturedMessage& message, std::string_view area,
                        std::string_view number_extension) {
  const std::string filing_date = DateTextOf(message.filing_date);
  constexpr std::string_view kOn = " on ";
  const std::size_t note_size =
      kFilingNote.size() + area.size() + number_extension.size() + kOn.size() + filing_date.size();
  if (note_size > kTextLimit) RaiseFailure(kIllegalFunctionCall);
  std::array<std::string_view, 5> lines = {message.to_line, message.from_line, message.date_line,
                                           message.msgid_line, message.subject_line};
  // The header lines from the radio give way to the block's own texts.
  CutToFit(lines, kTextLimit - kReplyNote.size() - note_size - 5 * kLineEnd.size());
  const auto [to_line, from_line, date_line, msgid_line, subject_line] = lines;
  std::size_t total = kReplyNote.size() + note_size + 5 * kLineEnd.size();
  for (const std::string_view line : lines) total += line.size();
  if (total > kTextLimit) RaiseFailure(kIllegalFunctionCall);
  block.clear();
  block.append(to_line).append(kLineEnd);
  block.append(from_line).append(kReplyNote).append(kLineEnd);
  block.append(date_line).append(kFilingNote).append(area).append(number_extension);
  block.append(kOn).append(filing_date).append(kLineEnd);
  block.append(msgid_line).append(kLineEnd);
  block.append(subject_line).append(kLineEnd);
}

std::string BuildHeaderBlock(const CapturedMessage& message, const std::string& area,
                             const std::string& number_extension) {
  std::string block;
  ComposeHeaderBlock(block, message, area, number_extension);
  return block;
}

void WriteMessageFile(RunState& state, const std::string& header_block,
                      const std::string& body_text) {
  // Made in a text kept from one message to the next.
  std::string& name = state.filing.message_file_name;
  name.assign(state.setup.message_directory)
      .append(state.command_line.area)
      .append(state.filing.number_extension);
  if (name.size() > kTextLimit) RaiseFailure(kIllegalFunctionCall);
  NamingFile(name, [&] {
    state.files.OpenText(name, kMessageChannel, OpenMode::kWrite);
    // The empty line after the header block separates it from the body.
    state.files.WriteLine(kMessageChannel, header_block);
    state.files.WriteText(kMessageChannel, body_text);
    state.files.CloseChannel(kMessageChannel);
  });
}

}  // namespace vortane
