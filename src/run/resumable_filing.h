#pragma once

#include "filing/capture_scanner.h"
#include "state/run_state.h"

namespace vortane {

// Opens the progress record of the capture file just opened and takes up
// what earlier runs left: when the capture file is the one they read and is
// unchanged as far as they filed it, the messages they filed are not filed
// again (the last one is finished), and those they never reported go into
// this run's report. Any other capture file is filed whole. Gives the file it
// named last.
[[nodiscard]] std::string ResumeFiling(RunState& state);
// The filing steps of one found message, its intent recorded first. Each
// keeps the pass's number, with the entry that records the pass.
void FileFoundMessage(RunState& state, const CapturedMessage& message,
                      const CapturePoint& pass_start);
// The progress entry of a pass that filed nothing, with what it set aside.
void RecordPassWithoutMessage(RunState& state, const CapturePoint& pass_start);
// At the end of the data: what follows an end-of-file mark, set aside once.
// Gives the file it named last, "" when it named none.
[[nodiscard]] std::string RecordSetAsideAfterMark(RunState& state);
// Writes the report of every message filed and not yet reported, recording
// that it is written, and closes the filing batch: a report that takes its
// name by a rename goes in place with the batch's last messages. Gives the
// file named last: the report file, or the journal whose line says the
// report is written; "" when there is no report.
std::string ReportFiledMessages(RunState& state);
// The record goes with the capture file it belongs to.
void RemoveProgressRecord(RunState& state);
// At the quiet end: a record left by a run whose capture file has gone since.
void RemoveLeftProgressRecord(RunState& state);

}  // namespace vortane
