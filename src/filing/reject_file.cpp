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

std::string PassNumberText(const RunState& state) {
  if (state.filing.message_number == 0) return "";
  return TrimLeft(NumberText(state.filing.message_number));
}

}  // namespace

bool KeptWhole(std::uint64_t begin, std::uint64_t end) { return end - begin <= kLongestPiece; }

std::string SetAsideLine(SetAsideReason reason, const std::string& pass_number) {
  const std::string pass = pass_number.empty() ? "no pass" : "pass " + pass_number;
  return JoinText({kSetAsidePrefix, pass, ": ", ReasonText(reason)});
}

void SetAside(RunState& state, SetAsideReason reason, std::uint64_t begin, std::uint64_t end) {
  ScanValues& scan = state.scan;
  if (end <= scan.aside_through) return;
  bool goes_on = MayGoOn(reason) && begin == scan.aside_end;
  if (begin < scan.aside_through) {
    // An earlier run set the bytes before aside: this goes on from them,
    // unless the bound may have ended that piece.
    goes_on = KeptWhole(begin, scan.aside_through);
    begin = scan.aside_through;
  }
  SetAsidePiece piece;
  piece.begin = begin;
  piece.length = std::min(end - begin, kLongestPiece);
  const std::string pass_number = PassNumberText(state);
  if (!goes_on) JoinTo(piece.line_before, SetAsideLine(reason, pass_number), kLineEnd);
  if (piece.length < end - begin) {
    const std::string pass = pass_number.empty() ? "no pass" : "pass " + pass_number;
    piece.not_kept = end - begin - piece.length;
    JoinTo(piece.line_after,
           JoinText({kSetAsidePrefix, pass, ": ", std::to_string(piece.not_kept),
                     " more bytes not kept"}),
           kLineEnd);
  }
  // The line that says how many more bytes there were ends its piece: what
  // follows goes after a line of its own.
  scan.aside_end = piece.not_kept == 0 ? end : kNoOffset;
  scan.held_aside.push_back(std::move(piece));
}

namespace {

// A piece's bytes are read again from the capture file and written on as
// they are read, so that a large piece is never held in memory.
void WritePiece(RunState& state, const SetAsidePiece& piece) {
  const std::string& capture = state.command_line.capture_file_name;
  const std::string& reject = state.command_line.reject_file_name;
  state.files.WriteText(kRejectChannel, piece.line_before);
  char last = 0;
  // The capture file is read again by name: a failure names it.
  const bool whole = NamingFile(capture, [&] {
    return state.files.Names().ReadBytesOf(
        capture, piece.begin, piece.length, [&](std::string_view bytes) {
          NamingFile(reject, [&] { state.files.WriteText(kRejectChannel, bytes); });
          last = bytes.back();
        });
  });
  // The capture file is shorter than it was read: it has been changed.
  if (!whole) RaiseFailure(kPathFileAccessError, capture);
  // The next line that says why stands on a line of its own.
  if (last != '\r' && last != '\n') state.files.WriteText(kRejectChannel, kLineEnd);
  state.files.WriteText(kRejectChannel, piece.line_after);
}

}  // namespace

void WriteSetAside(RunState& state) {
  ScanValues& scan = state.scan;
  if (scan.held_aside.empty()) return;
  const std::string& reject = state.command_line.reject_file_name;
  NamingFile(reject, [&] {
    state.files.OpenTextInPlace(reject, kRejectChannel);
    try {
      for (const SetAsidePiece& piece : scan.held_aside) WritePiece(state, piece);
    } catch (...) {
      // Nothing of the pass reaches the reject file: the run that files the
      // pass again sets it all aside.
      state.files.DropChannel(kRejectChannel);
      throw;
    }
    state.files.CloseChannel(kRejectChannel);
  });
  // The reject file holds the text once its batch is put in place.
  SetAsideTally& tally = state.files.Batch().IsOpen() ? scan.aside_held : scan.aside_placed;
  tally.any = true;
  for (const SetAsidePiece& piece : scan.held_aside) tally.not_kept += piece.not_kept;
  scan.held_aside.clear();
}

std::string SetAsideNote(const RunState& state) {
  const SetAsideTally& placed = state.scan.aside_placed;
  if (!placed.any) return "";
  std::string note = JoinText({"text of ", state.command_line.capture_file_name, " set aside in ",
                               state.command_line.reject_file_name});
  if (placed.not_kept != 0) {
    note += JoinText({"; ", std::to_string(placed.not_kept), " bytes past the first ",
                      std::to_string(kLongestPiece), " of a piece counted there, not kept"});
  }
  return note;
}

}  // namespace vortane
