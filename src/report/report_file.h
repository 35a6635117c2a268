#pragma once

#include <string>

#include "state/progress_record.h"
#include "state/run_state.h"

namespace vortane {

// The date and time texts that a report message is written for.
struct ReportMoment {
  std::string date_text;
  std::string time_text;
};

void AddReportLine(RunState& state, const std::string& index_line);
// The clock's date and time texts, the date first.
ReportMoment ReportMomentNow(RunState& state);
// The report message of the report body, made at that moment.
std::string ComposeReport(const RunState& state, const ReportMoment& moment);
// Writes the report message when at least one message was filed.
void WriteReportFile(RunState& state);
void WriteReportFile(RunState& state, const ReportMoment& moment);
// The report file as it stands now.
ReportFileState ReportFileNow(RunState& state);
// Whether this report has been written to the report file since it stood as
// before: its bytes appended to that file, or in its place.
bool ReportWrittenSince(RunState& state, const ReportFileState& before, const std::string& report);

}  // namespace vortane
