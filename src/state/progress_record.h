#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host_files.h"
#include "textio/text_files.h"

namespace vortane {

// Where the scanner stands in the capture file between two passes: the bytes
// taken so far, and whether the last line taken is a From line held back for
// the next pass.
struct CapturePoint {
  std::uint64_t offset = 0;
  bool look_ahead = false;
  bool operator==(const CapturePoint&) const = default;
};

// One message as it is about to be filed: enough to recognise the capture
// bytes it came from and to file it again under the same number.
struct FilingIntent {
  CapturePoint pass_start;
  CapturePoint end;
  std::uint64_t digest = 0;  // of the capture bytes before end
  float message_number = 0;
  std::string number_extension;
  ClockReading filing_date;
  std::string index_line;
};

// The report file as it stood before a report was written to it.
struct ReportFileState {
  bool exists = false;
  std::uint64_t size = 0;
};

// One entry of the progress record. A pass that filed nothing (kPass) keeps
// its pass start, end, digest and number in the intent; text set aside after
// the end-of-file mark (kSetAside) the end of what was set aside.
struct ProgressEntry {
  enum class Kind { kFile, kReport, kReported, kPass, kSetAside };
  Kind kind = Kind::kFile;
  FilingIntent intent;    // kFile, kPass; kSetAside: end.offset
  std::string date_text;  // kReport: the moment the report is made for
  std::string time_text;
  ReportFileState report_file;  // kReport: before it is written
};

// The entry as a line of the journal, after the lines given.
void AppendProgressEntry(std::string& line, const ProgressEntry& entry);
// The entries of the journal's progress lines, up to the first that is not
// one; lines of an earlier version's record that say nothing now are passed
// over.
std::vector<ProgressEntry> DecodeProgressEntries(const std::vector<std::string>& payloads);

// The run's progress through one capture file, kept in its journal beside it
// in the station directory, which the text files' batch keeps: the entries
// are made lines here and given to it, appended one host write each, or
// held while a batch is open, which commits them with its files.
class ProgressJournal {
 public:
  ProgressJournal(HostFiles& host, TextFiles& files) : host_(host), files_(files) {}
  // Going, only the journal's descriptor is let go.
  ~ProgressJournal() { files_.Batch().CloseJournal(); }
  ProgressJournal(const ProgressJournal&) = delete;
  ProgressJournal& operator=(const ProgressJournal&) = delete;

  // Opens the journal at the host path and gives its entries; a journal that
  // could not be one this program wrote raises 75. The text files then
  // journal their batches and appends there.
  std::vector<ProgressEntry> OpenFor(const std::string& host_path, std::uint64_t largest);
  // Forgets every entry: the capture file is another one.
  void Restart();
  void Append(const ProgressEntry& entry);
  // While entries are held, Append gives them to the open batch.
  void HoldEntries(bool hold) { holding_ = hold; }
  // Puts the journal, as written so far, on stable storage.
  void MakeDurable();
  void Remove() { files_.Batch().RemoveJournal(); }
  bool IsOpen() const { return files_.Batch().IsJournalOpen(); }

 private:
  HostFiles& host_;  // the journal's
  TextFiles& files_;
  bool holding_ = false;
  std::string line_;  // the entry being appended, its room kept from one to the next
};

}  // namespace vortane
