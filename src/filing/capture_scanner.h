#pragma once

#include <string>

#include "platform/clock.h"
#include "state/progress_record.h"
#include "state/run_state.h"

namespace vortane {

// One recognised message of the capture file.
struct CapturedMessage {
  std::string from_line;
  std::string sender_call;
  std::string to_line;
  std::string date_line;
  std::string msgid_line;
  std::string subject_line;
  ClockReading filing_date;  // the clock when the Date line was accepted
  std::string body_text;     // lines each ending in CR LF
};

enum class ScanOutcome { kMessageFound, kPassAbandoned, kCaptureEnded };

void OpenCapture(RunState& state);
// Whether the capture holds no further data and no From line held back.
bool CaptureAtEnd(RunState& state);
ScanOutcome ScanPass(RunState& state, CapturedMessage& message);

// What SetAsideAfterMark did: the capture file's size when it set aside what
// follows the mark, else 0; and whether it read the capture file again, which
// names it.
struct MarkSetAside {
  std::uint64_t end = 0;
  bool read_capture = false;
};

// Sets aside what follows an end-of-file mark that ended the data.
MarkSetAside SetAsideAfterMark(RunState& state);

// Where the scanner stands, and a digest of the capture bytes before it.
CapturePoint CaptureReadPoint(RunState& state);
std::uint64_t CaptureDigest(RunState& state);
// Reads the capture file on, line by line, up to a point of an earlier run;
// false when its lines do not end there (the file is not the one read then).
bool ReadCaptureTo(RunState& state, const CapturePoint& point);
// The host's identity of the capture file, asked before it is read.
void CaptureFileIdentity(RunState& state, std::uint64_t* device, std::uint64_t* inode);

}  // namespace vortane
