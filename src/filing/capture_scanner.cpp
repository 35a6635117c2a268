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
// crosses it is still kept whole.
constexpr std::size_t kBodyCap = 32000;

bool BeginsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= kPrefixLength && SameText(line.substr(0, kPrefixLength), prefix);
}

// The call after the From prefix, up to the first space; a tab does not end it.
std::string SenderCallOf(std::string_view from_line) {
  const std::string_view rest = from_line.substr(kPrefixLength);
  return std::string(rest.substr(0, rest.find(' ')));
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
    state.files.ReadLineInto(kCaptureChannel, line);
    if (BeginsWith(line, kFromPrefix)) {
      state.scan.look_ahead_line = line;
      state.scan.look_ahead_flag = true;
      return;
    }
    if (body_text.size() < kBodyCap) {
      AppendText(body_text, line);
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
    state.files.ReadLineInto(kCaptureChannel, line);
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
  TextFiles& files = state.files;
  for (;;) {
    // Search for a From line; a held-back From line is the first candidate.
    do {
      if (CaptureDataEnded(state)) return ScanOutcome::kCaptureEnded;
      if (state.scan.look_ahead_flag) {
        state.scan.look_ahead_flag = false;
        message.from_line = state.scan.look_ahead_line;
      } else {
        message.from_line = files.ReadLine(kCaptureChannel);
      }
    } while (!BeginsWith(message.from_line, kFromPrefix));
    message.sender_call = SenderCallOf(message.from_line);

    message.to_line = files.ReadLine(kCaptureChannel);
    if (!BeginsWith(message.to_line, kToPrefix)) return ScanOutcome::kPassAbandoned;

    // A message without its Date line is dropped, but the search goes on
    // under the same number.
    message.date_line = files.ReadLine(kCaptureChannel);
    if (!BeginsWith(message.date_line, kDatePrefix)) continue;
    message.filing_date = state.host.clock.Now();

    message.msgid_line = files.ReadLine(kCaptureChannel);
    if (!BeginsWith(message.msgid_line, kMsgidPrefix)) return ScanOutcome::kPassAbandoned;
    message.subject_line = files.ReadLine(kCaptureChannel);
    if (!BeginsWith(message.subject_line, kSubjectPrefix)) return ScanOutcome::kPassAbandoned;

    // The routing line is not carried over, whatever it holds.
    files.ReadLine(kCaptureChannel);

    ReadBody(state, message.body_text);
    return ScanOutcome::kMessageFound;
  }
}

}  // namespace vortane
