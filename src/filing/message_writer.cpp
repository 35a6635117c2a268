#include "filing/message_writer.h"

#include <string>
#include <string_view>

#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::string_view kReplyNote = " -- ( Reply to this station )";
constexpr std::string_view kFilingNote = " --  Filed by Grisel as ";

}  // namespace

std::string BuildHeaderBlock(const CapturedMessage& message, const std::string& area,
                             const std::string& number_extension) {
  const std::string filing_date = DateTextOf(message.filing_date);
  return JoinText({message.to_line, kLineEnd, message.from_line, kReplyNote, kLineEnd,
                   message.date_line, kFilingNote, area, number_extension, " on ", filing_date,
                   kLineEnd, message.msgid_line, kLineEnd, message.subject_line, kLineEnd});
}

void WriteMessageFile(RunState& state, const std::string& header_block,
                      const std::string& body_text) {
  state.failure.current_file_name = JoinText(
      {state.setup.message_directory, state.command_line.area, state.filing.number_extension});
  state.files.OpenText(state.failure.current_file_name, kMessageChannel, OpenMode::kWrite);
  // The empty line after the header block separates it from the body.
  state.files.WriteLine(kMessageChannel, header_block);
  state.files.WriteText(kMessageChannel, body_text);
  state.files.CloseChannel(kMessageChannel);
}

}  // namespace vortane
