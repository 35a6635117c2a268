#pragma once

#include <string>

#include "platform/clock.h"
#include "run/run_state.h"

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
bool CaptureAtEnd(RunState& state);
ScanOutcome ScanPass(RunState& state, CapturedMessage& message);

}  // namespace vortane
