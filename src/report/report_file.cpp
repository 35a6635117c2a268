#include "report/report_file.h"

#include <string>
#include <string_view>

#include "run/command_line.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kReportLinePrefix = "Filed by Vortane ";
constexpr std::string_view kReportTitle = "Vortane report >";
constexpr std::string_view kEndOfMessage = "/EX";
constexpr std::size_t kDashLineLength = 64;

}  // namespace

void AddReportLine(RunState& state, const std::string& index_line) {
  // The body lives only in memory and may outgrow a single text.
  state.report_body += kReportLinePrefix;
  state.report_body += index_line;
  state.report_body += kLineEnd;
  ++state.filed_message_count;
}

void WriteReportFile(RunState& state) {
  if (CompareText(state.report_body, " ") != Comparison::kGreater) return;
  state.files.CloseAll();
  state.current_file_name = state.report_file_name;
  // With the report option the new report follows the earlier ones.
  const OpenMode mode =
      ReportOptionGiven(state.command_line_text) ? OpenMode::kAppend : OpenMode::kWrite;
  state.files.OpenText(state.report_file_name, kReportChannel, mode);
  state.files.WriteLine(kReportChannel,
                        JoinText({"SP ", state.station_call, " $ < ", state.station_call}));
  state.files.WriteLine(kReportChannel, kReportTitle);
  const std::string date_text = DateText(state.host.clock);
  const std::string time_text = TimeText(state.host.clock);
  state.files.WriteLine(kReportChannel,
                        JoinText({"ZELT", state.area, " ", date_text, " /", time_text}));
  // The body ends in a line end already; one more leaves an empty line.
  state.files.WriteLine(kReportChannel, state.report_body);
  state.files.WriteLine(kReportChannel, std::string(kDashLineLength, '-'));
  state.files.WriteLine(kReportChannel, kEndOfMessage);
  state.files.CloseChannel(kReportChannel);
}

}  // namespace vortane
