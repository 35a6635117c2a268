#include "filing/reject_file.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

// A piece keeps at most this many bytes; the line after it says how many
// more there were. A radio line of any length is then held in bounded
// memory, as a message's is.
constexpr std::uint64_t kLongestPiece = std::uint64_t{1} << 20;
constexpr std::size_t kMoreBytesLineRoom = 80;

std::string_view ReasonText(SetAsideReason reason) {
  switch (reason) {
    case SetAsideReason::kNoToLine:
      return "no To line";
    case SetAsideReason::kNoDateLine:
      return "no Date line";
    case SetAsideReason::kNoMsgidLine:
      return "no Msgid line";
    case SetAsideReason::kNoSubjectLine:
      return "no Subject line";
    case SetAsideReason::kBeforeFirstFrom:
      return "before the first From line";
    case SetAsideReason::kPastBodyLimit:
      return "past the body limit";
    case SetAsideReason::kCutEnd:
      return "the cut end of an over-long line";
    case SetAsideReason::kAfterEndOfFileMark:
      return "after the end-of-file mark";
  }
  return "";
}

// Lines skipped while searching for a From line go on from the piece just
// before them when they follow it directly: the rest of a message not filed.
bool MayGoOn(SetAsideReason reason) { return reason == SetAsideReason::kBeforeFirstFrom; }

void JoinTo(std::string& text, std::string_view line, std::string_view line_end) {
  text += line;
  text += line_end;
}

bool EndsInLineEnd(std::string_view bytes) {
  return !bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n');
}

std::string PassNumberText(const RunState& state) {
  if (state.filing.message_number == 0) return "";
  return TrimLeft(NumberText(state.filing.message_number));
}

}  // namespace

std::string SetAsideLine(SetAsideReason reason, const std::string& pass_number) {
  const std::string pass = pass_number.empty() ? "no pass" : "pass " + pass_number;
  return JoinText({"*** Vortane set aside, ", pass, ": ", ReasonText(reason)});
}

void SetAside(RunState& state, SetAsideReason reason, std::uint64_t begin, std::uint64_t end) {
  ScanValues& scan = state.scan;
  if (end <= scan.aside_through) return;
  bool goes_on = MayGoOn(reason) && begin == scan.aside_end;
  if (begin < scan.aside_through) {
    begin = scan.aside_through;
    goes_on = true;
  }
  // The capture file is read again by name: a failure names it.
  const std::string named_before = state.failure.current_file_name;
  state.failure.current_file_name = state.command_line.capture_file_name;
  const std::uint64_t kept = std::min(end - begin, kLongestPiece);
  const std::optional<std::string> bytes =
      state.files.Names().BytesOf(state.command_line.capture_file_name, begin, kept);
  // The capture file is shorter than it was read: it has been changed.
  if (!bytes) RaiseFailure(kPathFileAccessError);
  state.failure.current_file_name = named_before;
  std::string& text = scan.held_aside;
  const std::string pass_number = PassNumberText(state);
  if (!goes_on) JoinTo(text, SetAsideLine(reason, pass_number), kLineEnd);
  // Room for the piece and the lines after it, so that a large piece is not
  // held twice over.
  text.reserve(text.size() + bytes->size() + 2 * kLineEnd.size() + kMoreBytesLineRoom);
  text += *bytes;
  // The next line that says why stands on a line of its own.
  if (!EndsInLineEnd(text)) text += kLineEnd;
  if (kept < end - begin) {
    const std::string pass = pass_number.empty() ? "no pass" : "pass " + pass_number;
    JoinTo(text,
           JoinText({"*** Vortane set aside, ", pass, ": ", std::to_string(end - begin - kept),
                     " more bytes not kept"}),
           kLineEnd);
  }
  scan.aside_end = end;
}

void WriteSetAside(RunState& state) {
  ScanValues& scan = state.scan;
  if (scan.held_aside.empty()) return;
  const std::string named_before = state.failure.current_file_name;
  state.failure.current_file_name = state.command_line.reject_file_name;
  state.files.OpenText(state.command_line.reject_file_name, kRejectChannel, OpenMode::kAppend);
  state.files.WriteText(kRejectChannel, scan.held_aside);
  state.files.CloseChannel(kRejectChannel);
  state.failure.current_file_name = named_before;
  // A large piece's room is not kept for the rest of the run.
  std::string().swap(scan.held_aside);
  scan.set_aside_any = true;
}

}  // namespace vortane
