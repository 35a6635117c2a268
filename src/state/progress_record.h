#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host_files.h"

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
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

// One entry of the progress record.
struct ProgressEntry {
  enum class Kind { kCapture, kFile, kReport, kReported };
  Kind kind = Kind::kCapture;
  std::uint64_t device = 0;  // kCapture: the capture file's identity
  std::uint64_t inode = 0;
  FilingIntent intent;    // kFile
  std::string date_text;  // kReport: the moment the report is made for
  std::string time_text;
  ReportFileState report_file;  // kReport: before it is written
};

// One line: the entry's fields, then a check of them.
std::string EncodeProgressEntry(const ProgressEntry& entry);

// The entries of a record, up to the first one that is torn or damaged, and
// the length of the record they fill.
struct ProgressEntries {
  std::vector<ProgressEntry> entries;
  std::size_t good_length = 0;
};
ProgressEntries DecodeProgressEntries(std::string_view bytes);

// The hidden record of a run's progress through one capture file, beside it
// in the station directory. It is only appended to, one host write per
// entry, so a kill at any instant leaves whole entries and at most one torn
// one at the end, which is cut off before the next entry is added.
class ProgressJournal {
 public:
  explicit ProgressJournal(HostFiles& host) : host_(host) {}
  ~ProgressJournal() { Close(); }
  ProgressJournal(const ProgressJournal&) = delete;
  ProgressJournal& operator=(const ProgressJournal&) = delete;

  // Opens the record of the capture file with this identity, making it when
  // there is none, and gives its good entries after the identity. The record
  // of another file is stale: it is cleared and gives none.
  std::vector<ProgressEntry> OpenFor(const std::string& host_path, std::uint64_t device,
                                     std::uint64_t inode);
  // Forgets every entry but the capture file's identity.
  void Restart(std::uint64_t device, std::uint64_t inode);
  void Append(const ProgressEntry& entry);
  // While entries are held, Append keeps them for the batch they belong to,
  // which writes them with WriteHeld: the record and the batch's files then
  // move on together.
  void HoldEntries(bool hold) { holding_ = hold; }
  // Where the held entries go, and their bytes (the capture file's identity
  // first when the record is still to be made).
  std::uint64_t HeldOffset() const { return descriptor_ >= 0 ? good_length_ : 0; }
  const std::string& HeldBytes() const { return held_; }
  void WriteHeld();
  // Whether the record ends after its last whole entry, as after a write of
  // held entries that failed and was cut off again.
  bool EndsWhole() const { return size_ == good_length_; }
  void DropHeld() noexcept { held_.clear(); }
  // Puts the record, as written so far, on stable storage.
  void MakeDurable();
  void Remove();
  void Close() noexcept;
  bool IsOpen() const { return descriptor_ >= 0; }

 private:
  std::vector<ProgressEntry> ReadEntries();
  void WriteLines(const std::string& lines);

  HostFiles& host_;
  std::string host_path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t good_length_ = 0;
  bool identity_to_write_ = false;
  bool holding_ = false;
  std::string held_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace vortane
