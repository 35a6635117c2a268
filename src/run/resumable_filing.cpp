#include "run/resumable_filing.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/host_failure_codes.h"
#include "filing/index_files.h"
#include "filing/message_writer.h"
#include "filing/numbering.h"
#include "filing/reject_file.h"
#include "report/report_file.h"
#include "state/console.h"
#include "state/group_commit.h"
#include "state/progress_record.h"
#include "store/own_names.h"

namespace vortane {
namespace {

// The journal lies in the station directory, hidden, named after its
// capture file. Gives false when the directory cannot be told.
bool NameProgressRecord(RunState& state) {
  std::string directory;
  if (!state.files.Names().HostDirectoryOf("", &directory)) return false;
  state.progress_record_name = JournalName(state.command_line.capture_file_name);
  state.progress_record_path = directory + state.progress_record_name;
  return true;
}

void AppendProgress(RunState& state, const ProgressEntry& entry) {
  NamingFile(state.progress_record_name, [&] { state.progress.Append(entry); });
}

struct CaptureIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const CaptureIdentity&) const = default;
};

CaptureIdentity IdentityOfCapture(RunState& state) {
  CaptureIdentity identity;
  CaptureFileIdentity(state, &identity.device, &identity.inode);
  return identity;
}

// The capture file read again from its start, filed whole under a record of
// its own.
void FileWhole(RunState& state) {
  state.files.CloseChannel(kCaptureChannel);
  OpenCapture(state);
  NamingFile(state.progress_record_name, [&] { state.progress.Restart(); });
  state.scan.aside_through = 0;
}

// Whether the capture's first bytes are still those an earlier run filed:
// then it is the same capture, wherever it lies now.
bool CaptureStartsAsFiled(RunState& state, const FilingIntent& last) {
  const std::optional<std::uint64_t> digest =
      state.files.Names().DigestOfBytes(state.command_line.capture_file_name, 0, last.end.offset);
  return digest && *digest == last.digest;
}

void FileMessage(RunState& state, const CapturedMessage& message, const std::string& index_line,
                 bool again, bool report_it = true) {
  std::string& header_block = state.filing.header_block;
  ComposeHeaderBlock(header_block, message, state.command_line.area, state.filing.number_extension);
  WriteMessageFile(state, header_block, message.body_text);
  // An index line appended by the earlier attempt is the last line of its
  // file; a full file rewritten with it gives the same file again.
  if (!again || !IndexFileEndsWith(state, index_line)) RecordIndexLine(state, index_line);
  // The index file is the last one named.
  NamingFile(IndexFileName(state, index_line), [&] {
    if (report_it) AddReportLine(state, index_line);
    ShowMessageStatus(state);
  });
}

// The last message of the record filed again, scanned from the start of its
// pass and filed under the number and date it was given: the message an
// earlier run was filing when it ended, or one whose body ended at the end of
// the data when the collecting program has written more of it since. A body
// that now runs further is recorded again, in the place of the earlier entry.
// The lines to report go into the report first. False when the capture file
// has been replaced since it was checked.
bool FileLastMessageAgain(RunState& state, const CaptureIdentity& checked, const FilingIntent& last,
                          const std::vector<const FilingIntent*>& to_report) {
  state.files.CloseChannel(kCaptureChannel);
  OpenCapture(state);
  CapturedMessage message;
  if (IdentityOfCapture(state) != checked || !ReadCaptureTo(state, last.pass_start) ||
      ScanPass(state, message) != ScanOutcome::kMessageFound) {
    return false;
  }
  bool report_last = false;
  for (const FilingIntent* intent : to_report) {
    if (intent == &last) {
      report_last = true;
    } else {
      AddReportLine(state, intent->index_line);
    }
  }
  state.filing.message_number = last.message_number;
  state.filing.number_extension = last.number_extension;
  message.filing_date = last.filing_date;
  const CapturePoint end = CaptureReadPoint(state);
  // Only what the body has gained since is set aside.
  WriteSetAside(state);
  if (end != last.end) {
    ProgressEntry longer;
    longer.kind = ProgressEntry::Kind::kFile;
    longer.intent = last;
    longer.intent.end = end;
    longer.intent.digest = CaptureDigest(state);
    AppendProgress(state, longer);
  }
  NamingFile(end != last.end ? state.progress_record_name : state.command_line.capture_file_name,
             [&] { FileMessage(state, message, last.index_line, true, report_last); });
  return true;
}

// A report that an earlier run made and may have written before it ended.
// Gives the file it named last.
std::string FinishReport(RunState& state, const ProgressEntry& report_entry) {
  const std::string report = ComposeReport(state, {report_entry.date_text, report_entry.time_text});
  if (!ReportWrittenSince(state, report_entry.report_file, report)) {
    return state.command_line.report_file_name;
  }
  ProgressEntry reported;
  reported.kind = ProgressEntry::Kind::kReported;
  AppendProgress(state, reported);
  state.report.report_body.clear();
  state.report.filed_message_count = 0;
  return state.progress_record_name;
}

// What the journal's entries say of the earlier runs: the last pass they
// recorded (a message filed or a pass that filed nothing), the messages not
// yet reported, and how far what followed an end-of-file mark was set aside.
struct EarlierRuns {
  const FilingIntent* last = nullptr;
  bool last_filed = false;
  std::vector<const FilingIntent*> unreported;
  std::uint64_t set_aside_to = 0;
};

EarlierRuns EarlierRunsOf(const std::vector<ProgressEntry>& entries) {
  EarlierRuns earlier;
  const FilingIntent* last_filed = nullptr;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case ProgressEntry::Kind::kFile: {
        // The same message filed again with more of its body takes the place
        // of its earlier entry, reported or not.
        const bool again = last_filed != nullptr && last_filed == earlier.last &&
                           entry.intent.pass_start == last_filed->pass_start &&
                           entry.intent.number_extension == last_filed->number_extension;
        if (!again) {
          earlier.unreported.push_back(&entry.intent);
        } else if (!earlier.unreported.empty() && earlier.unreported.back() == last_filed) {
          earlier.unreported.back() = &entry.intent;
        }
        last_filed = &entry.intent;
        earlier.last = &entry.intent;
        earlier.last_filed = true;
        break;
      }
      case ProgressEntry::Kind::kPass:
        earlier.last = &entry.intent;
        earlier.last_filed = false;
        break;
      case ProgressEntry::Kind::kSetAside:
        earlier.set_aside_to = entry.intent.end.offset;
        break;
      case ProgressEntry::Kind::kReported:
        earlier.unreported.clear();
        break;
      case ProgressEntry::Kind::kReport:
        break;
    }
  }
  return earlier;
}

std::vector<ProgressEntry> OpenProgressRecord(RunState& state) {
  if (!NameProgressRecord(state)) RaiseFailure(kPathNotFound);
  HostStat capture;
  const std::uint64_t capture_size =
      state.files.Names().FileIdentity(state.command_line.capture_file_name, &capture)
          ? capture.size
          : 0;
  std::vector<ProgressEntry> entries = NamingFile(state.progress_record_name, [&] {
    return state.progress.OpenFor(
        state.progress_record_path,
        LargestJournal(capture_size, state.setup.message_directory.size()));
  });
  // A message is filed again under the names its number gives: an entry
  // whose extension or index line says otherwise is none a run wrote, and
  // nothing from it on is built on.
  const auto foreign = std::find_if(entries.begin(), entries.end(), [](const ProgressEntry& entry) {
    const FilingIntent& intent = entry.intent;
    return entry.kind == ProgressEntry::Kind::kFile &&
           (intent.number_extension != NumberExtension(intent.message_number) ||
            intent.index_line.rfind(intent.number_extension, 0) != 0);
  });
  entries.erase(foreign, entries.end());
  return entries;
}

// The capture bytes before the end of the last pass went into message files
// or the reject file; a From line held back there begins the next message.
void NoteSetAsideBefore(RunState& state, const EarlierRuns& earlier, bool read_to_end) {
  const CapturePoint& end = earlier.last->end;
  std::uint64_t through = read_to_end && end.look_ahead ? state.scan.look_ahead_start : end.offset;
  if (earlier.set_aside_to > through) through = earlier.set_aside_to;
  state.scan.aside_through = through;
  // A pass that filed nothing ended in what it set aside, unless the line it
  // ended in goes on now: what it gained goes on from there, unless the
  // bound may have ended that piece.
  if (!earlier.last_filed) {
    state.scan.aside_end =
        KeptWhole(earlier.last->pass_start.offset, end.offset) ? end.offset : kNoOffset;
    if (!read_to_end) {
      SetAside(state, SetAsideReason::kBeforeFirstFrom, end.offset, CaptureReadPoint(state).offset);
    }
  }
}

// After a pass that filed nothing the next pass takes the number after its
// own; what is not yet reported is reported now.
std::string ResumeAfterPass(RunState& state, const EarlierRuns& earlier,
                            const ProgressEntry& back) {
  state.filing.message_number = earlier.last->message_number;
  for (const FilingIntent* intent : earlier.unreported) AddReportLine(state, intent->index_line);
  if (back.kind == ProgressEntry::Kind::kReport) return FinishReport(state, back);
  return state.command_line.capture_file_name;
}

}  // namespace

std::string ResumeFiling(RunState& state) {
  const std::string& capture = state.command_line.capture_file_name;
  const CaptureIdentity identity = IdentityOfCapture(state);
  const std::vector<ProgressEntry> entries = OpenProgressRecord(state);
  const EarlierRuns earlier = EarlierRunsOf(entries);
  if (earlier.last == nullptr) return capture;
  const FilingIntent& last = *earlier.last;
  // Unchanged as far as it was filed: its bytes up to where the last pass
  // ended are the bytes read then.
  if (!CaptureStartsAsFiled(state, last)) {
    FileWhole(state);
    return capture;
  }
  // The line the last pass ended in may go on now, when the collecting
  // program was writing it as it was read.
  const bool line_goes_on = !ReadCaptureTo(state, last.end);
  NoteSetAsideBefore(state, earlier, !line_goes_on);
  if (!earlier.last_filed) return ResumeAfterPass(state, earlier, entries.back());
  if (entries.back().kind == ProgressEntry::Kind::kFile) {
    if (FileLastMessageAgain(state, identity, last, earlier.unreported)) {
      return IndexFileName(state, last.index_line);
    }
    FileWhole(state);
    return capture;
  }
  // A last body that ended at the end of the data, in a capture file that now
  // goes on: the collecting program was still writing that message.
  const bool cut_short = line_goes_on || (!last.end.look_ahead && !CaptureAtEnd(state));
  for (const FilingIntent* intent : earlier.unreported) AddReportLine(state, intent->index_line);
  std::string named_last = capture;
  if (entries.back().kind == ProgressEntry::Kind::kReport) {
    named_last = FinishReport(state, entries.back());
  }
  if (!cut_short) return named_last;
  if (FileLastMessageAgain(state, identity, last, {})) return IndexFileName(state, last.index_line);
  FileWhole(state);
  return capture;
}

void RecordPassWithoutMessage(RunState& state, const CapturePoint& pass_start) {
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kPass;
  entry.intent.pass_start = pass_start;
  entry.intent.end = CaptureReadPoint(state);
  entry.intent.digest = CaptureDigest(state);
  entry.intent.message_number = state.filing.message_number;
  WriteSetAside(state);
  KeepMessageNumber(state);
  AppendProgress(state, entry);
}

std::string RecordSetAsideAfterMark(RunState& state) {
  const bool held = !state.scan.held_aside.empty();
  const MarkSetAside marked = SetAsideAfterMark(state);
  std::uint64_t set_aside_to = marked.end;
  if (set_aside_to == 0 && !held) {
    return marked.read_capture ? state.command_line.capture_file_name : std::string();
  }
  if (set_aside_to == 0) set_aside_to = CaptureReadPoint(state).offset;
  WriteSetAside(state);
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kSetAside;
  entry.intent.end.offset = set_aside_to;
  AppendProgress(state, entry);
  return state.progress_record_name;
}

void FileFoundMessage(RunState& state, const CapturedMessage& message,
                      const CapturePoint& pass_start) {
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kFile;
  FilingIntent& intent = entry.intent;
  intent.pass_start = pass_start;
  intent.end = CaptureReadPoint(state);
  intent.digest = CaptureDigest(state);
  intent.message_number = state.filing.message_number;
  intent.number_extension = state.filing.number_extension;
  intent.filing_date = message.filing_date;
  intent.index_line =
      BuildIndexLine(state.filing.number_extension, message.sender_call, message.subject_line);
  WriteSetAside(state);
  KeepMessageNumber(state);
  AppendProgress(state, entry);
  NamingFile(state.progress_record_name,
             [&] { FileMessage(state, message, intent.index_line, false); });
}

std::string ReportFiledMessages(RunState& state) {
  if (state.report.report_body.empty()) {
    CloseFilingBatch(state);
    return "";
  }
  ProgressEntry report;
  report.kind = ProgressEntry::Kind::kReport;
  const ReportMoment moment = ReportMomentNow(state);
  report.date_text = moment.date_text;
  report.time_text = moment.time_text;
  report.report_file = ReportFileNow(state);
  const bool renamed = !report.report_file.exists || !state.command_line.report_option_given;
  ProgressEntry reported;
  reported.kind = ProgressEntry::Kind::kReported;
  AppendProgress(state, report);
  if (renamed && state.files.Batch().IsOpen()) {
    // The last batch puts the report in place with its messages: its one
    // flush makes the entries, the report and its name durable together.
    NamingFile(state.progress_record_name, [&] { WriteReportFile(state, moment); });
    AppendProgress(state, reported);
    CloseFilingBatch(state);
    return state.command_line.report_file_name;
  }
  CloseFilingBatch(state);
  // A report that takes its name by a rename is written only once the entry
  // that says it is being written is on stable storage, or a power cut could
  // leave the report without it, and the next run would write its lines
  // again.
  NamingFile(state.progress_record_name, [&] {
    if (renamed) state.progress.MakeDurable();
    WriteReportFile(state, moment);
  });
  // The journal may say the report is written only once its name is durable.
  if (renamed) {
    NamingFile(state.command_line.report_file_name, [&] { state.files.MakeWrittenDurable(); });
  }
  AppendProgress(state, reported);
  return state.progress_record_name;
}

void RemoveProgressRecord(RunState& state) {
  NamingFile(state.progress_record_name, [&] { state.progress.Remove(); });
}

void RemoveLeftProgressRecord(RunState& state) {
  // Nothing is shown or raised at the quiet end: a journal that cannot be
  // removed now is removed by a later run. Every batch in it is in place.
  if (NameProgressRecord(state)) {
    static_cast<void>(state.host.files.Unlink(state.progress_record_path));
  }
}

}  // namespace vortane
