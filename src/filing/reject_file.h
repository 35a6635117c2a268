#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/run_state.h"

namespace vortane {

// Why capture text went into no message file.
enum class SetAsideReason {
  kNoToLine,
  kNoDateLine,
  kNoMsgidLine,
  kNoSubjectLine,
  kBeforeFirstFrom,
  kPastBodyLimit,
  kCutEnd,
  kAfterEndOfFileMark,
};

// Whether capture bytes from begin to end fit in one piece: past the bound
// a piece keeps its first bytes, and a line after them counts the rest.
bool KeptWhole(std::uint64_t begin, std::uint64_t end);

// The line that stands before a piece set aside in the pass that took the
// message number ("" when no pass ran).
std::string SetAsideLine(SetAsideReason reason, const std::string& pass_number);
// How every line that says why a piece was set aside begins.
inline constexpr std::string_view kSetAsidePrefix = "*** Vortane set aside, ";

// Sets the capture bytes from begin to end aside, as they stand in the
// capture file, after the line that says why. What an earlier run set aside
// already is left out; a piece that goes on from the last one without a
// reason of its own (the rest of a message the scan skipped) follows it
// without a line, unless the bound ended the last one. The pieces of a pass
// are held until it ends.
void SetAside(RunState& state, SetAsideReason reason, std::uint64_t begin, std::uint64_t end);
// Appends the pieces held to the reject file beside the capture file: at the
// end of a pass, with the progress entry that says it is done.
void WriteSetAside(RunState& state);
// The note for a batch job's log once the reject file holds text of this
// run, with the bytes past the bound of a piece that were only counted; ""
// while it holds none.
std::string SetAsideNote(const RunState& state);

}  // namespace vortane
