#include "filing/capture_scanner.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "filing/reject_file.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::string_view kFromPrefix = "From    : ";
constexpr std::string_view kToPrefix = "To      : ";
constexpr std::string_view kDatePrefix = "Date    : ";
constexpr std::string_view kMsgidPrefix = "Msgid   : ";
constexpr std::string_view kSubjectPrefix = "Subject : ";
constexpr std::size_t kPrefixLength = 10;

// Body lines are kept while the body is shorter than this; the line that
// crosses it is still kept, whole unless it would pass the longest text.
constexpr std::size_t kBodyCap = 32000;

bool BeginsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= kPrefixLength && SameText(line.substr(0, kPrefixLength), prefix);
}

// The call after the From prefix, up to the first space; a tab does not end it.
std::string SenderCallOf(std::string_view from_line) {
  const std::string_view rest = from_line.substr(kPrefixLength);
  return std::string(rest.substr(0, rest.find(' ')));
}

// Lines of the capture come from the radio and may be of any length: what
// lies past the longest text is dropped as the line is read. The text of a
// line holds until the capture is read on.
FileLine ReadCaptureLine(RunState& state) { return state.files.ReadCutLine(kCaptureChannel); }

std::uint64_t ReadOffset(RunState& state) { return state.files.ConsumedBytes(kCaptureChannel); }

// Where the cut of a line read began; kNoOffset when it was taken whole.
std::uint64_t CutOf(const FileLine& line) {
  return line.cut_at == kNotCut ? kNoOffset : line.cut_at;
}

// Where the line just read, kept to its first kept bytes, was cut; kNoOffset
// when it is kept whole. The bytes of the line are those of the capture but
// for the NUL bytes, which are dropped: they are read again, in pieces and
// only as far as the kept bytes reach.
std::uint64_t CutOfLine(RunState& state, const FileLine& line, std::size_t kept) {
  if (kept >= line.text.size()) return CutOf(line);
  const std::string& capture = state.command_line.capture_file_name;
  std::uint64_t at = line.begin;
  std::size_t counted = 0;
  const auto count_kept = [&](std::string_view bytes) {
    for (const char c : bytes) {
      if (counted == kept) return false;
      if (c != 0) ++counted;
      ++at;
    }
    return counted < kept;
  };
  const bool read = NamingFile(capture, [&] {
    return state.files.Names().ReadBytesWhile(capture, line.begin, line.end - line.begin,
                                              count_kept);
  });
  return read ? at : line.begin;
}

// The cut end of a line that is kept goes aside with its line end.
void SetAsideCutEnd(RunState& state, std::uint64_t cut_at, const FileLine& line) {
  if (cut_at != kNoOffset) SetAside(state, SetAsideReason::kCutEnd, cut_at, line.end);
}

// The cut ends of the header lines that are kept, in their order: where
// each begins and where its line ends.
struct HeaderCuts {
  std::array<std::pair<std::uint64_t, std::uint64_t>, 5> pieces{};
  std::size_t count = 0;
  void AddAt(std::uint64_t cut_at, std::uint64_t line_end) {
    if (cut_at != kNoOffset) pieces.at(count++) = {cut_at, line_end};
  }
  void Add(const FileLine& line) { AddAt(CutOf(line), line.end); }
  void SetAsideNow(RunState& state) const {
    for (std::size_t piece = 0; piece < count; ++piece) {
      SetAside(state, SetAsideReason::kCutEnd, pieces.at(piece).first, pieces.at(piece).second);
    }
  }
};

// The capture file as read to its end, so that the run can tell whether the
// file it deletes is still the file it read.
void KeepCaptureIdentity(RunState& state) {
  if (!state.scan.capture_identity) {
    state.scan.capture_identity = state.files.ReadIdentity(kCaptureChannel);
  }
}

// The end-of-data test of the capture file.
bool CaptureDataEnded(RunState& state) {
  if (!state.files.AtEndOfData(kCaptureChannel)) return false;
  KeepCaptureIdentity(state);
  return true;
}

// Reads on to the next From line, which it gives, and sets aside the lines
// before it in one piece; false when the data ends first.
bool SkipToFromLine(RunState& state, SetAsideReason reason, FileLine* from_line) {
  const SkippedLines skipped = state.files.SkipLinesTo(kCaptureChannel, kFromPrefix);
  if (!skipped.found) KeepCaptureIdentity(state);
  if (skipped.end > skipped.begin) SetAside(state, reason, skipped.begin, skipped.end);
  *from_line = skipped.line;
  return skipped.found;
}

// A From line that ended a body is held back as the next pass's first
// candidate.
void HoldBack(RunState& state, const FileLine& line) {
  state.scan.look_ahead_line = line.text;
  state.scan.look_ahead_flag = true;
  state.scan.look_ahead_start = line.begin;
  state.scan.look_ahead_cut = CutOf(line);
}

// The body runs up to the next From line.
void ReadBody(RunState& state, std::string& body_text) {
  body_text.clear();
  // The body never outgrows one text, so one allocation serves every pass.
  if (body_text.capacity() < kTextLimit) body_text.reserve(kTextLimit);
  while (body_text.size() < kBodyCap) {
    if (CaptureDataEnded(state)) return;
    const FileLine line = ReadCaptureLine(state);
    if (BeginsWith(line.text, kFromPrefix)) {
      HoldBack(state, line);
      return;
    }
    // A line that would take the body past the longest text is cut to what
    // fits with its line end.
    const std::size_t room = kTextLimit - body_text.size() - kLineEnd.size();
    AppendText(body_text, line.text.substr(0, room));
    AppendText(body_text, kLineEnd);
    SetAsideCutEnd(state, CutOfLine(state, line, room), line);
  }
  if (CaptureDataEnded(state)) return;
  FileLine from_line;
  if (SkipToFromLine(state, SetAsideReason::kPastBodyLimit, &from_line)) HoldBack(state, from_line);
}

// The lines of a message that is not filed, from its From line on.
void SetAsideMessage(RunState& state, SetAsideReason reason, std::uint64_t message_start) {
  SetAside(state, reason, message_start, ReadOffset(state));
}

// Search for a From line; a held-back From line is the first candidate,
// also at the end of the data, where its header lines are still due. False
// at the end of the data. Gives where the From line begins.
bool FindFromLine(RunState& state, CapturedMessage& message, std::uint64_t* from_start,
                  HeaderCuts& cuts) {
  cuts = HeaderCuts{};
  if (state.scan.look_ahead_flag) {
    state.scan.look_ahead_flag = false;
    message.from_line = state.scan.look_ahead_line;
    *from_start = state.scan.look_ahead_start;
    cuts.AddAt(state.scan.look_ahead_cut, ReadOffset(state));
    return true;
  }
  if (CaptureDataEnded(state)) return false;
  FileLine line;
  if (!SkipToFromLine(state, SetAsideReason::kBeforeFirstFrom, &line)) return false;
  message.from_line = line.text;
  *from_start = line.begin;
  cuts.Add(line);
  return true;
}

// The line of a header line that is due. The data that ends in it, before
// its line end, ends within the header lines: the collecting program is still
// writing them.
FileLine ReadDueLine(RunState& state) {
  const FileLine line = ReadCaptureLine(state);
  if (!line.ended) RaiseFailure(kInputPastEndOfFile);
  return line;
}

// Reads the next header line; false when it does not begin with the prefix.
bool ReadHeaderLine(RunState& state, std::string& text, std::string_view prefix, HeaderCuts& cuts) {
  const FileLine line = ReadDueLine(state);
  text = line.text;
  if (!BeginsWith(line.text, prefix)) return false;
  cuts.Add(line);
  return true;
}

}  // namespace

void OpenCapture(RunState& state) {
  state.scan.look_ahead_flag = false;
  state.scan.look_ahead_line.clear();
  state.scan.look_ahead_cut = kNoOffset;
  state.scan.aside_end = kNoOffset;
  state.scan.held_aside.clear();
  state.scan.capture_identity.reset();
  NamingFile(state.command_line.capture_file_name, [&] {
    state.files.OpenText(state.command_line.capture_file_name, kCaptureChannel, OpenMode::kRead);
  });
}

bool CaptureAtEnd(RunState& state) {
  return !state.scan.look_ahead_flag && CaptureDataEnded(state);
}

MarkSetAside SetAsideAfterMark(RunState& state) {
  if (!CaptureDataEnded(state) || !state.files.EndedAtMark(kCaptureChannel)) return {};
  HostStat capture;
  if (!state.files.Names().FileIdentity(state.command_line.capture_file_name, &capture)) return {};
  const std::uint64_t after_mark = ReadOffset(state) + 1;
  if (capture.size <= after_mark) return {};
  // Marks that pad the file out to its size are no text; they are read in
  // pieces up to the first byte that is not one.
  return NamingFile(state.command_line.capture_file_name, [&]() -> MarkSetAside {
    bool only_marks = true;
    const bool read = state.files.Names().ReadBytesWhile(
        state.command_line.capture_file_name, after_mark, capture.size - after_mark,
        [&](std::string_view bytes) {
          only_marks = bytes.find_first_not_of(kEndOfFileMark) == std::string_view::npos;
          return only_marks;
        });
    if (read && only_marks) return {0, true};
    SetAside(state, SetAsideReason::kAfterEndOfFileMark, after_mark, capture.size);
    return {capture.size, true};
  });
}

CapturePoint CaptureReadPoint(RunState& state) {
  return {state.files.ConsumedBytes(kCaptureChannel), state.scan.look_ahead_flag};
}

std::uint64_t CaptureDigest(RunState& state) { return state.files.ConsumedDigest(kCaptureChannel); }

bool ReadCaptureTo(RunState& state, const CapturePoint& point) {
  FileLine line;
  while (ReadOffset(state) < point.offset) {
    if (CaptureDataEnded(state)) return false;
    line = ReadCaptureLine(state);
  }
  if (ReadOffset(state) != point.offset) return false;
  // A From line that ended a body is the next pass's first candidate.
  if (point.look_ahead) {
    if (!BeginsWith(line.text, kFromPrefix)) return false;
    HoldBack(state, line);
  }
  return true;
}

void CaptureFileIdentity(RunState& state, std::uint64_t* device, std::uint64_t* inode) {
  const std::optional<ReadFileIdentity> capture = state.files.ReadIdentity(kCaptureChannel);
  *device = capture ? capture->device : 0;
  *inode = capture ? capture->inode : 0;
}

ScanOutcome ScanPass(RunState& state, CapturedMessage& message) {
  for (;;) {
    std::uint64_t message_start = 0;
    HeaderCuts cuts;
    if (!FindFromLine(state, message, &message_start, cuts)) return ScanOutcome::kCaptureEnded;
    message.sender_call = SenderCallOf(message.from_line);

    if (!ReadHeaderLine(state, message.to_line, kToPrefix, cuts)) {
      SetAsideMessage(state, SetAsideReason::kNoToLine, message_start);
      return ScanOutcome::kPassAbandoned;
    }
    // A message without its Date line is set aside, and the search goes on
    // under the same number.
    if (!ReadHeaderLine(state, message.date_line, kDatePrefix, cuts)) {
      SetAsideMessage(state, SetAsideReason::kNoDateLine, message_start);
      continue;
    }
    message.filing_date = state.host.clock.Now();

    if (!ReadHeaderLine(state, message.msgid_line, kMsgidPrefix, cuts)) {
      SetAsideMessage(state, SetAsideReason::kNoMsgidLine, message_start);
      return ScanOutcome::kPassAbandoned;
    }
    if (!ReadHeaderLine(state, message.subject_line, kSubjectPrefix, cuts)) {
      SetAsideMessage(state, SetAsideReason::kNoSubjectLine, message_start);
      return ScanOutcome::kPassAbandoned;
    }
    cuts.SetAsideNow(state);

    // The routing line is not carried over, whatever it holds.
    ReadDueLine(state);

    ReadBody(state, message.body_text);
    return ScanOutcome::kMessageFound;
  }
}

}  // namespace vortane
