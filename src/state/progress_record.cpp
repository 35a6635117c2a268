/*
 * Turns progress entries into journal lines and reads them back, so that a later run can tell how
 * far an earlier one came. Writing and reading are separate code that must agree on the order,
 * count and form of the fields. ProgressJournal ties them to the text files' batch: OpenFor
 * decodes what the journal holds, and Append encodes one entry and hands it on, either to the open
 * batch or straight to the journal.
 */
#include "state/progress_record.h"

#include <bit>
#include <optional>

#include "base/failure.h"
#include "store/journal.h"

namespace vortane {
namespace {

// A point: its offset and whether a From line was held back there.
constexpr std::size_t kPointRoom = 3 + kDecimalRoom;

// Writes its own leading space, so callers put no separator before a point. Offset 1200 with a
// line held back gives " 1200 1"; the 3 in kPointRoom is the two spaces and the flag.
void PutPoint(LineRoom& room, const CapturePoint& point) {
  room.Byte(' ');
  room.Decimal(point.offset);
  room.Text(point.look_ahead ? " 1" : " 0");
}

std::optional<CapturePoint> PointOf(std::string_view offset, std::string_view look_ahead) {
  const auto at = NumberOf<std::uint64_t>(offset);
  if (!at || (look_ahead != "0" && look_ahead != "1")) return std::nullopt;
  return CapturePoint{*at, look_ahead == "1"};
}

// Takes just the ten-character form PutFileFields writes, such as 2001-03-07, cut at positions 0,
// 5 and 8. The other fields of the reading keep their defaults, as the journal does not hold them.
std::optional<ClockReading> DateOf(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = NumberOf<int>(text.substr(0, 4));
  const auto month = NumberOf<int>(text.substr(5, 2));
  const auto day = NumberOf<int>(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  ClockReading date;
  date.year = *year;
  date.month = *month;
  date.day = *day;
  return date;
}

// The ten fields are the word "file", two for each of the two points, the digest, the number's
// bits, the extension, the date and the index line.
std::optional<ProgressEntry> IntentOf(const std::vector<std::string_view>& fields) {
  if (fields.size() != 10) return std::nullopt;
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kFile;
  FilingIntent& intent = entry.intent;
  const auto pass_start = PointOf(fields[1], fields[2]);
  const auto end = PointOf(fields[3], fields[4]);
  const auto digest = NumberOf<std::uint64_t>(fields[5], 16);
  const auto number_bits = NumberOf<std::uint32_t>(fields[6], 16);
  const auto extension = FromHex(fields[7]);
  const auto date = DateOf(fields[8]);
  const auto index_line = FromHex(fields[9]);
  // One unreadable field rejects the whole entry, and no optional is read before this check has
  // passed.
  if (!pass_start || !end || !digest || !number_bits || !extension || !date || !index_line) {
    return std::nullopt;
  }
  intent.pass_start = *pass_start;
  intent.end = *end;
  intent.digest = *digest;
  // The number travels as the bits of the float, not as decimal text, so it comes back exactly:
  // 1.0 is written as 3f800000.
  intent.message_number = std::bit_cast<float>(*number_bits);
  intent.number_extension = *extension;
  intent.filing_date = *date;
  intent.index_line = *index_line;
  return entry;
}

// Same layout as the first seven fields of a "file" line, since PutPassFields writes both; a
// change there must be made here and in IntentOf.
std::optional<ProgressEntry> PassOf(const std::vector<std::string_view>& fields) {
  if (fields.size() != 7) return std::nullopt;
  const auto pass_start = PointOf(fields[1], fields[2]);
  const auto end = PointOf(fields[3], fields[4]);
  const auto digest = NumberOf<std::uint64_t>(fields[5], 16);
  const auto number_bits = NumberOf<std::uint32_t>(fields[6], 16);
  if (!pass_start || !end || !digest || !number_bits) return std::nullopt;
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kPass;
  entry.intent.pass_start = *pass_start;
  entry.intent.end = *end;
  entry.intent.digest = *digest;
  entry.intent.message_number = std::bit_cast<float>(*number_bits);
  return entry;
}

// Text set aside has just an end offset, so the other parts of the intent, the look-ahead flag
// among them, keep their defaults.
std::optional<ProgressEntry> SetAsideOf(const std::vector<std::string_view>& fields) {
  if (fields.size() != 2) return std::nullopt;
  const auto end = NumberOf<std::uint64_t>(fields[1]);
  if (!end) return std::nullopt;
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kSetAside;
  entry.intent.end.offset = *end;
  return entry;
}

// The report line keeps the fields of an earlier version: the file's device
// and inode, which say nothing now, stand between its state and its size.
std::optional<ProgressEntry> ReportOf(const std::vector<std::string_view>& fields) {
  if (fields.size() != 7) return std::nullopt;
  const auto date_text = FromHex(fields[1]);
  const auto time_text = FromHex(fields[2]);
  // Fields 4 and 5 are not looked at, but they must be present for the size to stand at 6.
  const auto size = NumberOf<std::uint64_t>(fields[6]);
  if (!date_text || !time_text || (fields[3] != "0" && fields[3] != "1") || !size) {
    return std::nullopt;
  }
  ProgressEntry entry;
  entry.kind = ProgressEntry::Kind::kReport;
  entry.date_text = *date_text;
  entry.time_text = *time_text;
  entry.report_file = {fields[3] == "1", *size};
  return entry;
}

// The fields a pass has whatever it found: where it began and ended, the
// digest of the capture before its end, and the number it took.
constexpr std::size_t kPassRoom = 4 + 2 * kPointRoom + 17 + 9;

// The kind must be four letters long, as kPassRoom counts 4 for it. Its 17 and 9 are a space with
// the 16 digits of the digest and a space with the 8 digits of the number.
void PutPassFields(LineRoom& room, std::string_view kind, const FilingIntent& intent) {
  room.Text(kind);
  PutPoint(room, intent.pass_start);
  PutPoint(room, intent.end);
  room.Byte(' ');
  room.HexDigits(intent.digest, 16);
  room.Byte(' ');
  room.HexDigits(std::bit_cast<std::uint32_t>(intent.message_number), 8);
}

// The extension and the index line go out as hex, two digits a byte, so a space or line end inside
// them cannot be taken for the end of a field or of the line.
void PutFileFields(LineRoom& room, const FilingIntent& intent) {
  PutPassFields(room, "file", intent);
  room.Byte(' ');
  room.Hex(intent.number_extension);
  room.Byte(' ');
  room.Decimal(static_cast<std::uint64_t>(intent.filing_date.year), 4);
  room.Byte('-');
  room.Decimal(static_cast<std::uint64_t>(intent.filing_date.month), 2);
  room.Byte('-');
  room.Decimal(static_cast<std::uint64_t>(intent.filing_date.day), 2);
  room.Byte(' ');
  room.Hex(intent.index_line);
}

// The most an entry's line takes, its line end included.
std::size_t RoomOf(const ProgressEntry& entry) {
  // These sums must follow each change to what AppendProgressEntry writes, because the room is
  // made once, before the first byte.
  switch (entry.kind) {
    case ProgressEntry::Kind::kFile:
      // The date's fields take up to 20 digits each however few they need.
      return kPassRoom + 1 + 2 * entry.intent.number_extension.size() + 3 * (1 + kDecimalRoom) + 1 +
             2 * entry.intent.index_line.size() + kLineEndRoom;
    case ProgressEntry::Kind::kReport:
      // The 7 is "report " with its space; the 8 is the space between date and time plus the seven
      // characters of " 1 0 0 ".
      return 7 + 2 * (entry.date_text.size() + entry.time_text.size()) + 8 + kDecimalRoom +
             kLineEndRoom;
    case ProgressEntry::Kind::kReported:
      return 8 + kLineEndRoom;
    case ProgressEntry::Kind::kPass:
      return kPassRoom + kLineEndRoom;
    case ProgressEntry::Kind::kSetAside:
      return 6 + kDecimalRoom + kLineEndRoom;
  }
  return 0;
}

// Needs at least one field, the word that names the kind. An unknown word gives no entry, which
// ends the decoding in DecodeProgressEntries.
std::optional<ProgressEntry> EntryOf(const std::vector<std::string_view>& fields) {
  if (fields[0] == "file") return IntentOf(fields);
  if (fields[0] == "pass") return PassOf(fields);
  if (fields[0] == "aside") return SetAsideOf(fields);
  if (fields[0] == "report") return ReportOf(fields);
  if (fields[0] == "reported" && fields.size() == 1) {
    ProgressEntry entry;
    entry.kind = ProgressEntry::Kind::kReported;
    return entry;
  }
  return std::nullopt;
}

}  // namespace

// The line is written into room made for it at once.
void AppendProgressEntry(std::string& line, const ProgressEntry& entry) {
  // Taken before room is made: the string may already hold earlier lines, and the line end must be
  // told where this one begins.
  const std::size_t start = line.size();
  LineRoom room(line, RoomOf(entry));
  switch (entry.kind) {
    case ProgressEntry::Kind::kFile:
      PutFileFields(room, entry.intent);
      break;
    case ProgressEntry::Kind::kReport:
      room.Text("report ");
      room.Hex(entry.date_text);
      room.Byte(' ');
      room.Hex(entry.time_text);
      room.Text(entry.report_file.exists ? " 1 0 0 " : " 0 0 0 ");
      room.Decimal(entry.report_file.size);
      break;
    case ProgressEntry::Kind::kReported:
      room.Text("reported");
      break;
    case ProgressEntry::Kind::kPass:
      PutPassFields(room, "pass", entry.intent);
      break;
    case ProgressEntry::Kind::kSetAside:
      room.Text("aside ");
      room.Decimal(entry.intent.end.offset);
      break;
  }
  room.EndJournalLine(start);
  room.Done();
}

std::vector<ProgressEntry> DecodeProgressEntries(const std::vector<std::string>& payloads) {
  std::vector<ProgressEntry> entries;
  for (const std::string& payload : payloads) {
    const std::vector<std::string_view> fields = FieldsOf(payload);
    // Passed over before EntryOf sees it, which would not know the word and so would end the
    // reading.
    if (fields[0] == "capture") continue;
    std::optional<ProgressEntry> entry = EntryOf(fields);
    // Stops instead of skipping: with a file entry, a pass entry, an unreadable line and another
    // file entry, the first two are returned and the last is dropped.
    if (!entry) break;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<ProgressEntry> ProgressJournal::OpenFor(const std::string& host_path,
                                                    std::uint64_t largest) {
  JournalContents contents;
  // Whatever the reason for the refusal, the caller gets the same failure, and contents is decoded
  // only after a successful opening.
  if (files_.Batch().OpenJournal(host_, host_path, largest, &contents) != JournalRefusal::kNone) {
    RaiseFailure(kPathFileAccessError);
  }
  return DecodeProgressEntries(contents.progress);
}

void ProgressJournal::Restart() {
  // Every batch of the journal is in place: the start of the run saw to it.
  files_.Batch().RestartJournal();
}

void ProgressJournal::MakeDurable() {
  if (const FailureCode failure = files_.Batch().FlushJournal()) RaiseFailure(failure);
}

void ProgressJournal::Append(const ProgressEntry& entry) {
  // AppendProgressEntry adds to the end of the string, so without this the entry before would be
  // written again.
  line_.clear();
  AppendProgressEntry(line_, entry);
  // Holding goes with an open batch: OpenFilingBatch opens the batch before turning it on, and
  // CloseFilingBatch turns it off after closing the batch.
  if (holding_) {
    files_.Batch().HoldLine(line_);
    return;
  }
  files_.Batch().AppendToJournal(line_);
}

}  // namespace vortane
