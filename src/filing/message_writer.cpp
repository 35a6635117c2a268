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

std::string BuildHeaderBlock(const CapturedMessage& message, const std::string& area,
                             const std::string& number_extension) {
  const std::string filing_date = DateTextOf(message.filing_date);
  const std::string filing_note =
      JoinText({kFilingNote, area, number_extension, " on ", filing_date});
  std::array<std::string_view, 5> lines = {message.to_line, message.from_line, message.date_line,
                                           message.msgid_line, message.subject_line};
  // The header lines from the radio give way to the block's own texts.
  CutToFit(lines, kTextLimit - kReplyNote.size() - filing_note.size() - 5 * kLineEnd.size());
  const auto [to_line, from_line, date_line, msgid_line, subject_line] = lines;
  return JoinText({to_line, kLineEnd, from_line, kReplyNote, kLineEnd, date_line, filing_note,
                   kLineEnd, msgid_line, kLineEnd, subject_line, kLineEnd});
}

void WriteMessageFile(RunState& state, const std::string& header_block,
                      const std::string& body_text) {
  const std::string name = MessageFileName(state.setup.message_directory, state.command_line.area,
                                           state.filing.number_extension);
  NamingFile(name, [&] {
    state.files.OpenText(name, kMessageChannel, OpenMode::kWrite);
    // The empty line after the header block separates it from the body.
    state.files.WriteLine(kMessageChannel, header_block);
    state.files.WriteText(kMessageChannel, body_text);
    state.files.CloseChannel(kMessageChannel);
  });
}

}  // namespace vortane
