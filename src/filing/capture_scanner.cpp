#include "filing/capture_scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
// lies past the longest text is dropped as the line is read.
void ReadCaptureLine(RunState& state, std::string& line) {
  state.files.ReadCutLineInto(kCaptureChannel, line);
}

// The capture file as read to its end, so that the run can tell whether the
// file it deletes is still the file it read.
void KeepCaptureIdentity(RunState& state) {
  state.scan.capture_identity = state.files.ReadIdentity(kCaptureChannel);
}

// The end-of-data test of the capture file.
bool CaptureDataEnded(RunState& state) {
  if (!state.files.AtEndOfData(kCaptureChannel)) return false;
  if (!state.scan.capture_identity) KeepCaptureIdentity(state);
  return true;
}

// The body runs up to the next From line, which is held back as the first
// candidate of the next pass.
void ReadBody(RunState& state, std::string& body_text) {
  body_text.clear();
  // The body never outgrows one text, so one allocation serves every pass.
  if (body_text.capacity() < kTextLimit) body_text.reserve(kTextLimit);
  std::string line;
  while (!CaptureDataEnded(state)) {
    ReadCaptureLine(state, line);
    if (BeginsWith(line, kFromPrefix)) {
      state.scan.look_ahead_line = line;
      state.scan.look_ahead_flag = true;
      return;
    }
    if (body_text.size() < kBodyCap) {
      // A line that would take the body past the longest text is cut to
      // what fits with its line end.
      const std::size_t room = kTextLimit - body_text.size() - kLineEnd.size();
      AppendText(body_text, std::string_view(line).substr(0, room));
      AppendText(body_text, kLineEnd);
    }
  }
}

}  // namespace

void OpenCapture(RunState& state) {
  state.failure.current_file_name = state.command_line.capture_file_name;
  state.scan.look_ahead_flag = false;
  state.scan.look_ahead_line.clear();
  state.scan.capture_identity.reset();
  state.files.OpenText(state.command_line.capture_file_name, kCaptureChannel, OpenMode::kRead);
}

bool CaptureAtEnd(RunState& state) { return CaptureDataEnded(state); }

CapturePoint CaptureReadPoint(RunState& state) {
  return {state.files.ConsumedBytes(kCaptureChannel), state.scan.look_ahead_flag};
}

std::uint64_t CaptureDigest(RunState& state) { return state.files.ConsumedDigest(kCaptureChannel); }

bool ReadCaptureTo(RunState& state, const CapturePoint& point) {
  std::string line;
  while (state.files.ConsumedBytes(kCaptureChannel) < point.offset) {
    if (CaptureDataEnded(state)) return false;
    ReadCaptureLine(state, line);
  }
  if (state.files.ConsumedBytes(kCaptureChannel) != point.offset) return false;
  // A From line that ended a body is the next pass's first candidate.
  if (point.look_ahead) {
    if (!BeginsWith(line, kFromPrefix)) return false;
    state.scan.look_ahead_line = line;
    state.scan.look_ahead_flag = true;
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
    // Search for a From line; a held-back From line is the first candidate.
    do {
      if (CaptureDataEnded(state)) return ScanOutcome::kCaptureEnded;
      if (state.scan.look_ahead_flag) {
        state.scan.look_ahead_flag = false;
        message.from_line = state.scan.look_ahead_line;
      } else {
        ReadCaptureLine(state, message.from_line);
      }
    } while (!BeginsWith(message.from_line, kFromPrefix));
    message.sender_call = SenderCallOf(message.from_line);

    ReadCaptureLine(state, message.to_line);
    if (!BeginsWith(message.to_line, kToPrefix)) return ScanOutcome::kPassAbandoned;

    // A message without its Date line is dropped, but the search goes on
    // under the same number.
    ReadCaptureLine(state, message.date_line);
    if (!BeginsWith(message.date_line, kDatePrefix)) continue;
    message.filing_date = state.host.clock.Now();

    ReadCaptureLine(state, message.msgid_line);
    if (!BeginsWith(message.msgid_line, kMsgidPrefix)) return ScanOutcome::kPassAbandoned;
    ReadCaptureLine(state, message.subject_line);
    if (!BeginsWith(message.subject_line, kSubjectPrefix)) return ScanOutcome::kPassAbandoned;

    // The routing line is not carried over, whatever it holds.
    std::string path_line;
    ReadCaptureLine(state, path_line);

    ReadBody(state, message.body_text);
    return ScanOutcome::kMessageFound;
  }
}

}  // namespace vortane
