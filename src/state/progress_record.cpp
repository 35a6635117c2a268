#include "state/progress_record.h"

#include <fcntl.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <optional>

#include "base/failure.h"
#include "textio/buffered_writing.h"
#include "textio/host_failure_codes.h"
#include "textio/stream_digest.h"

namespace vortane {
namespace {

constexpr std::size_t kCheckLength = 16;
constexpr int kRecordPermissions = 0666;

constexpr char kHexDigits[] = "0123456789abcdef";

// Texts travel as hex, so that no byte from the radio can end an entry or
// split its fields.
void AppendHex(std::string& line, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    line += kHexDigits[byte >> 4];
    line += kHexDigits[byte & 15];
  }
}

// The value in exactly that many hex digits.
void AppendHexDigits(std::string& line, std::uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    line += kHexDigits[(value >> shift) & 15];
}

void AppendDecimal(std::string& line, std::uint64_t value, int least_digits = 1) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto missing = least_digits - (end - digits); missing > 0; --missing) line += '0';
  line.append(digits, end);
}

void AppendPoint(std::string& line, const CapturePoint& point) {
  line += ' ';
  AppendDecimal(line, point.offset);
  line += point.look_ahead ? " 1" : " 0";
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const auto high = HexDigit(hex[at]);
    const auto low = HexDigit(hex[at + 1]);
    if (!high || !low) return std::nullopt;
    bytes += static_cast<char>(*high * 16 + *low);
  }
  return bytes;
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> FieldsOf(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t space = payload.find(' ');
    fields.push_back(payload.substr(0, space));
    if (space == std::string_view::npos) return fields;
    payload.remove_prefix(space + 1);
  }
}

std::optional<CapturePoint> PointOf(std::string_view offset, std::string_view look_ahead) {
  const auto at = NumberOf<std::uint64_t>(offset);
  if (!at || (look_ahead != "0" && look_ahead != "1")) return std::nullopt;
  return CapturePoint{*at, look_ahead == "1"};
}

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
  if (!pass_start || !end || !digest || !number_bits || !extension || !date || !index_line) {
    return std::nullopt;
  }
  intent.pass_start = *pass_start;
  intent.end = *end;
  intent.digest = *digest;
  intent.message_number = std::bit_cast<float>(*number_bits);
  intent.number_extension = *extension;
  intent.filing_date = *date;
  intent.index_line = *index_line;
  return entry;
}

std::optional<ProgressEntry> EntryOf(std::string_view payload) {
  const std::vector<std::string_view> fields = FieldsOf(payload);
  ProgressEntry entry;
  if (fields[0] == "capture" && fields.size() == 3) {
    const auto device = NumberOf<std::uint64_t>(fields[1]);
    const auto inode = NumberOf<std::uint64_t>(fields[2]);
    if (!device || !inode) return std::nullopt;
    entry.kind = ProgressEntry::Kind::kCapture;
    entry.device = *device;
    entry.inode = *inode;
    return entry;
  }
  if (fields[0] == "file") return IntentOf(fields);
  if (fields[0] == "report" && fields.size() == 7) {
    const auto date_text = FromHex(fields[1]);
    const auto time_text = FromHex(fields[2]);
    const auto device = NumberOf<std::uint64_t>(fields[4]);
    const auto inode = NumberOf<std::uint64_t>(fields[5]);
    const auto size = NumberOf<std::uint64_t>(fields[6]);
    if (!date_text || !time_text || (fields[3] != "0" && fields[3] != "1") || !device || !inode ||
        !size) {
      return std::nullopt;
    }
    entry.kind = ProgressEntry::Kind::kReport;
    entry.date_text = *date_text;
    entry.time_text = *time_text;
    entry.report_file = {fields[3] == "1", *device, *inode, *size};
    return entry;
  }
  if (fields[0] == "reported" && fields.size() == 1) {
    entry.kind = ProgressEntry::Kind::kReported;
    return entry;
  }
  return std::nullopt;
}

void AppendPayload(std::string& line, const ProgressEntry& entry) {
  switch (entry.kind) {
    case ProgressEntry::Kind::kCapture:
      line += "capture ";
      AppendDecimal(line, entry.device);
      line += ' ';
      AppendDecimal(line, entry.inode);
      return;
    case ProgressEntry::Kind::kFile: {
      const FilingIntent& intent = entry.intent;
      line.reserve(80 + 2 * (intent.number_extension.size() + intent.index_line.size()));
      line += "file";
      AppendPoint(line, intent.pass_start);
      AppendPoint(line, intent.end);
      line += ' ';
      AppendHexDigits(line, intent.digest, 16);
      line += ' ';
      AppendHexDigits(line, std::bit_cast<std::uint32_t>(intent.message_number), 8);
      line += ' ';
      AppendHex(line, intent.number_extension);
      line += ' ';
      AppendDecimal(line, static_cast<std::uint64_t>(intent.filing_date.year), 4);
      line += '-';
      AppendDecimal(line, static_cast<std::uint64_t>(intent.filing_date.month), 2);
      line += '-';
      AppendDecimal(line, static_cast<std::uint64_t>(intent.filing_date.day), 2);
      line += ' ';
      AppendHex(line, intent.index_line);
      return;
    }
    case ProgressEntry::Kind::kReport:
      line += "report ";
      AppendHex(line, entry.date_text);
      line += ' ';
      AppendHex(line, entry.time_text);
      line += entry.report_file.exists ? " 1 " : " 0 ";
      AppendDecimal(line, entry.report_file.device);
      line += ' ';
      AppendDecimal(line, entry.report_file.inode);
      line += ' ';
      AppendDecimal(line, entry.report_file.size);
      return;
    case ProgressEntry::Kind::kReported:
      line += "reported";
      return;
  }
}

}  // namespace

std::string EncodeProgressEntry(const ProgressEntry& entry) {
  std::string line;
  AppendPayload(line, entry);
  const std::uint64_t check = DigestOf(line);
  line += ' ';
  AppendHexDigits(line, check, static_cast<int>(kCheckLength));
  line += '\n';
  return line;
}

ProgressEntries DecodeProgressEntries(std::string_view bytes) {
  ProgressEntries read;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(at, end - at);
    if (line.size() < kCheckLength + 2 || line[line.size() - kCheckLength - 1] != ' ') break;
    const std::string_view payload = line.substr(0, line.size() - kCheckLength - 1);
    const auto check = NumberOf<std::uint64_t>(line.substr(line.size() - kCheckLength), 16);
    if (!check || *check != DigestOf(payload)) break;
    const auto entry = EntryOf(payload);
    if (!entry) break;
    read.entries.push_back(*entry);
    at = end + 1;
    read.good_length = at;
  }
  return read;
}

std::vector<ProgressEntry> ProgressJournal::OpenFor(const std::string& host_path,
                                                    std::uint64_t device, std::uint64_t inode) {
  Close();
  host_path_ = host_path;
  identity_to_write_ = false;
  size_ = good_length_ = 0;
  // A link in the record's place is refused, never followed.
  const int fd = host_.Open(host_path, O_RDWR | O_APPEND | O_NOFOLLOW, 0);
  if (fd == -ENOENT) {
    Restart(device, inode);
    return {};
  }
  if (fd < 0) RaiseFailure(OpenFailureCode(ErrorOf(fd), OpenMode::kAppend));
  descriptor_ = fd;
  std::vector<ProgressEntry> entries = ReadEntries();
  const bool same_capture = !entries.empty() &&
                            entries.front().kind == ProgressEntry::Kind::kCapture &&
                            entries.front().device == device && entries.front().inode == inode;
  if (!same_capture) {
    Restart(device, inode);
    return {};
  }
  entries.erase(entries.begin());
  return entries;
}

void ProgressJournal::Restart(std::uint64_t device, std::uint64_t inode) {
  if (descriptor_ >= 0 && size_ != 0) {
    if (const HostError error = ErrorOf(host_.Truncate(descriptor_, 0))) {
      RaiseFailure(WriteOutFailureCode(error));
    }
  }
  size_ = good_length_ = 0;
  held_.clear();
  // The identity is written with the first entry after it: a capture file
  // that nothing is filed from leaves no record.
  identity_to_write_ = true;
  device_ = device;
  inode_ = inode;
}

std::vector<ProgressEntry> ProgressJournal::ReadEntries() {
  std::vector<char> bytes;
  if (const FailureCode failure = ReadAll(host_, descriptor_, bytes)) RaiseFailure(failure);
  ProgressEntries read = DecodeProgressEntries(std::string_view(bytes.data(), bytes.size()));
  size_ = bytes.size();
  good_length_ = read.good_length;
  return std::move(read.entries);
}

void ProgressJournal::Append(const ProgressEntry& entry) {
  std::string lines;
  if (identity_to_write_ && held_.empty()) {
    ProgressEntry identity;
    identity.kind = ProgressEntry::Kind::kCapture;
    identity.device = device_;
    identity.inode = inode_;
    lines = EncodeProgressEntry(identity);
  }
  lines += EncodeProgressEntry(entry);
  if (holding_) {
    held_ += lines;
    return;
  }
  WriteLines(lines);
}

void ProgressJournal::WriteHeld() {
  if (held_.empty()) return;
  try {
    WriteLines(held_);
  } catch (const Failure&) {
    // A part of the batch's entries would stand for files the batch never
    // put in place: they are cut off again.
    if (descriptor_ >= 0 && size_ != good_length_ &&
        host_.Truncate(descriptor_, static_cast<long>(good_length_)) == 0) {
      size_ = good_length_;
    }
    throw;
  }
  held_.clear();
}

void ProgressJournal::WriteLines(const std::string& lines) {
  if (descriptor_ < 0) {
    const int fd = host_.Open(host_path_, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW,
                              kRecordPermissions);
    if (fd < 0) RaiseFailure(OpenFailureCode(ErrorOf(fd), OpenMode::kAppend));
    descriptor_ = fd;
  }
  // New entries never follow a torn one.
  if (size_ != good_length_) {
    if (const HostError error =
            ErrorOf(host_.Truncate(descriptor_, static_cast<long>(good_length_)))) {
      RaiseFailure(WriteOutFailureCode(error));
    }
    size_ = good_length_;
  }
  // One write: a shorter one leaves a torn entry, cut off next time.
  const long written = host_.Write(descriptor_, lines.data(), lines.size());
  if (const HostError error = ErrorOf(written)) RaiseFailure(WriteOutFailureCode(error));
  size_ += static_cast<std::uint64_t>(written);
  if (static_cast<std::size_t>(written) != lines.size()) RaiseFailure(kDiskFull);
  good_length_ = size_;
  identity_to_write_ = false;
}

void ProgressJournal::MakeDurable() {
  if (descriptor_ < 0) return;
  // The file system's flush: a record made in this run needs its name on
  // stable storage too.
  if (const HostError error = ErrorOf(host_.SyncFileSystem(descriptor_))) {
    RaiseFailure(WriteOutFailureCode(error));
  }
}

void ProgressJournal::Remove() {
  if (descriptor_ < 0) return;  // never made
  if (const HostError error = ErrorOf(host_.Unlink(host_path_)); error && error.error != ENOENT) {
    RaiseFailure(DeleteFailureCode(error));
  }
  Close();
}

void ProgressJournal::Close() noexcept {
  // Every entry was written whole or is checked when read: a failing close
  // loses nothing.
  if (descriptor_ >= 0) static_cast<void>(host_.Close(descriptor_));
  descriptor_ = -1;
}

}  // namespace vortane
