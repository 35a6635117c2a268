#include "report/report_file.h"

#include <string>
#include <string_view>

#include "store/stream_digest.h"
#include "textio/text_files.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr std::string_view kReportLinePrefix = "Filed by Vortane ";
constexpr std::string_view kReportTitle = "Vortane report >";
constexpr std::string_view kEndOfMessage = "/EX";
constexpr std::size_t kDashLineLength = 64;

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

bool ReportDue(const RunState& state) {
  return CompareText(state.report.report_body, " ") == Comparison::kGreater;
}

}  // namespace

void AddReportLine(RunState& state, const std::string& index_line) {
  // The body lives only in memory and may outgrow a single text; each of
  // its lines is cut to the longest text, for the mail program.
  state.report.report_body += kReportLinePrefix;
  state.report.report_body.append(index_line, 0, kTextLimit - kReportLinePrefix.size());
  state.report.report_body += kLineEnd;
  ++state.report.filed_message_count;
}

ReportMoment ReportMomentNow(RunState& state) {
  ReportMoment moment;
  moment.date_text = DateText(state.host.clock);
  moment.time_text = TimeText(state.host.clock);
  return moment;
}

namespace {

// The report is its head, the body with one more line end (the body ends in
// one already, so an empty line follows it) and its tail.
std::string ReportHead(const RunState& state, const ReportMoment& moment) {
  std::string head;
  AppendLine(head, JoinText({"SP ", state.setup.station_call, " $ < ", state.setup.station_call}));
  AppendLine(head, kReportTitle);
  AppendLine(head, JoinText({"ZELT", state.command_line.area, " ", moment.date_text, " /",
                             moment.time_text}));
  return head;
}

std::string ReportTail() {
  std::string tail(kLineEnd);
  AppendLine(tail, std::string(kDashLineLength, '-'));
  AppendLine(tail, kEndOfMessage);
  return tail;
}

}  // namespace

std::string ComposeReport(const RunState& state, const ReportMoment& moment) {
  return ReportHead(state, moment) + state.report.report_body + ReportTail();
}

void WriteReportFile(RunState& state) {
  if (!ReportDue(state)) return;
  WriteReportFile(state, ReportMomentNow(state));
}

void WriteReportFile(RunState& state, const ReportMoment& moment) {
  if (!ReportDue(state)) return;
  state.files.CloseAll();
  NamingFile(state.command_line.report_file_name, [&] {
    // With the report option the new report follows the earlier ones.
    const OpenMode mode =
        state.command_line.report_option_given ? OpenMode::kAppend : OpenMode::kWrite;
    state.files.OpenText(state.command_line.report_file_name, kReportChannel, mode);
    // Written in its parts: a long run's body is not copied whole again.
    state.files.WriteText(kReportChannel, ReportHead(state, moment));
    state.files.WriteText(kReportChannel, state.report.report_body);
    state.files.WriteText(kReportChannel, ReportTail());
    state.files.CloseChannel(kReportChannel);
  });
}

ReportFileState ReportFileNow(RunState& state) {
  return NamingFile(state.command_line.report_file_name, [&]() -> ReportFileState {
    HostStat stat;
    if (!state.files.Names().FileIdentity(state.command_line.report_file_name, &stat)) return {};
    return {true, stat.size};
  });
}

namespace {

bool ReportWrittenSinceNamed(RunState& state, const ReportFileState& before,
                             const std::string& report) {
  const ReportFileState now = ReportFileNow(state);
  if (!now.exists || now.size < report.size()) return false;
  const bool appended = state.command_line.report_option_given && before.exists;
  if (now.size != (appended ? before.size : 0) + report.size()) return false;
  const std::optional<std::uint64_t> written = state.files.Names().DigestOfBytes(
      state.command_line.report_file_name, now.size - report.size(), report.size());
  return written && *written == DigestOf(report);
}

}  // namespace

// Told by the bytes, not by the file's host identity, which a copied or
// moved station does not keep.
bool ReportWrittenSince(RunState& state, const ReportFileState& before, const std::string& report) {
  return NamingFile(state.command_line.report_file_name,
                    [&] { return ReportWrittenSinceNamed(state, before, report); });
}

}  // namespace vortane
