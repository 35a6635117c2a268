#include "store/journal.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "store/own_names.h"
#include "store/stream_digest.h"

namespace vortane {
namespace {
constexpr int kCheckDigits = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// The two hex digits of each byte value, from one table.
struct HexPairs {
  char digits[256][2];
};

constexpr HexPairs MakeHexPairs() {
  HexPairs pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs.digits[byte][0] = kHexDigits[byte >> 4];
    pairs.digits[byte][1] = kHexDigits[byte & 15];
  }
  return pairs;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

constexpr int kJournalPermissions = 0666;
constexpr std::size_t kReadPiece = std::size_t{64} * 1024;

// The longest line a run writes, line end aside: one text of the station
// in hex (an index line, a message directory's name) besides fields of
// numbers, short names and the check. A longer line is no line of a run's.
constexpr std::size_t kLongestLine = 2 * kTextLimit + 1024;

// What a run writes, over-counted. A pass takes at least a From line and the
// line after it of the capture, 12 bytes, and writes one progress line of at
// most 160 bytes besides the capture's texts in hex, two bytes each; a filed
// message takes at least its five header lines and the routing line, 56
// bytes, and adds the rename of its message file; a batch closes at 64
// passes, or at far more bytes of the capture than 16 passes take, and adds
// at most eight lines of its own (begin, commit, the counter and index
// files, and the reject file's extend, as long as two renames, and
// extended). A rename line has at most 200 bytes besides the message
// directory's name in hex. The runs on one capture add a few lines each.
constexpr std::uint64_t kShortestPass = 12;
constexpr std::uint64_t kShortestMessage = 56;
constexpr std::uint64_t kFewestPassesPerBatch = 16;
constexpr std::uint64_t kLongestProgressFields = 160;
constexpr std::uint64_t kLongestRenameFields = 200;
constexpr std::uint64_t kBatchLines = 8;
constexpr std::uint64_t kRunLines = std::uint64_t{16} << 20;

void AppendField(std::string& line, std::uint64_t value) {
  LineRoom room(line, 1 + kDecimalRoom);
  room.Byte(' ');
  room.Decimal(value);
  room.Done();
}

void AppendHexField(std::string& line, std::string_view text) {
  LineRoom room(line, HexFieldRoom(text));
  room.HexField(text);
  room.Done();
}

std::optional<std::string> HexField(std::string_view field) {
  if (field == "-") return std::string();
  if (field.empty()) return std::nullopt;
  return FromHex(field);
}

void AppendRenameLine(std::string& lines, const JournalRename& rename) {
  const std::size_t start = lines.size();
  LineRoom room(lines, 8 + HexFieldRoom(rename.directory) + HexFieldRoom(rename.copy_name) +
                           HexFieldRoom(rename.target_name) + 1 + kDecimalRoom + 17 + kLineEndRoom);
  room.Text(rename.exchange ? "exchange" : "rename");
  room.HexField(rename.directory);
  room.HexField(rename.copy_name);
  room.HexField(rename.target_name);
  room.Byte(' ');
  room.Decimal(rename.size);
  room.Byte(' ');
  room.HexDigits(rename.digest, 16);
  room.EndJournalLine(start);
  room.Done();
}

std::optional<JournalRename> RenameOf(const std::vector<std::string_view>& fields) {
  if (fields.size() != 6) return std::nullopt;
  JournalRename rename;
  const auto directory = HexField(fields[1]);
  const auto copy = HexField(fields[2]);
  const auto target = HexField(fields[3]);
  const auto size = NumberOf<std::uint64_t>(fields[4]);
  const auto digest = NumberOf<std::uint64_t>(fields[5], 16);
  if (!directory || !copy || !target || !size || !digest || !IsHiddenCopyName(*copy) ||
      !IsStationFileName(*target)) {
    return std::nullopt;
  }
  return JournalRename{*directory, *copy, *target, *size, *digest, fields[0] == "exchange"};
}

// An append line's fields, or an extend line's, which has no text length
// and digest.
std::optional<JournalAppend> AppendOf(const std::vector<std::string_view>& fields,
                                      bool with_text = true) {
  const std::size_t text_fields = with_text ? 2 : 0;
  if (fields.size() != 8 + text_fields) return std::nullopt;
  const auto directory = HexField(fields[1]);
  const auto name = HexField(fields[2]);
  const auto original_size = NumberOf<std::uint64_t>(fields[3]);
  const auto append_start = NumberOf<std::uint64_t>(fields[4]);
  const auto length = with_text ? NumberOf<std::uint64_t>(fields[5]) : std::uint64_t{0};
  const auto digest = with_text ? NumberOf<std::uint64_t>(fields[6], 16) : std::uint64_t{0};
  const auto lead_length = NumberOf<std::uint64_t>(fields[5 + text_fields]);
  const auto lead_digest = NumberOf<std::uint64_t>(fields[6 + text_fields], 16);
  const auto tail = HexField(fields[7 + text_fields]);
  if (!directory || !name || !original_size || !append_start || !length || !digest ||
      !lead_length || !lead_digest || !tail || !IsStationFileName(*name) ||
      *append_start > *original_size || *lead_length > *append_start) {
    return std::nullopt;
  }
  return JournalAppend{*directory, *name,        *original_size, *append_start, *length,
                       *digest,    *lead_length, *lead_digest,   *tail};
}

// The text an extend's batch commits: the file's new size, from the append
// point on, and the digest of those bytes.
bool TakeExtended(const std::vector<std::string_view>& fields, JournalAppend& extend) {
  if (fields.size() != 3) return false;
  const auto new_size = NumberOf<std::uint64_t>(fields[1]);
  const auto digest = NumberOf<std::uint64_t>(fields[2], 16);
  if (!new_size || !digest || *new_size < extend.append_start) return false;
  extend.length = *new_size - extend.append_start;
  extend.digest = *digest;
  return true;
}

// The journal as read line by line: a batch counts once its commit line is
// read, and a line that is not whole and checked ends what is trusted.
class JournalReader {
 public:
  explicit JournalReader(JournalContents& contents) : contents_(contents) {}

  bool Take(std::string_view payload, std::uint64_t start, std::uint64_t end) {
    const std::vector<std::string_view> fields = FieldsOf(payload);
    const std::string_view kind = fields[0];
    if (in_batch_) return TakeInBatch(kind, fields, payload, end);
    if (kind == "begin" && fields.size() == 1) {
      in_batch_ = true;
      batch_ = JournalBatch{start, {}, std::nullopt};
      batch_progress_.clear();
      return true;
    }
    if (kind == "done" && fields.size() == 1) {
      contents_.open_batches.clear();
    } else if (kind == "run" && fields.size() == 2 && IsRunToken(fields[1])) {
      contents_.run_tokens.emplace_back(fields[1]);
    } else if (kind == "append") {
      auto append = AppendOf(fields);
      if (!append) return false;
      contents_.open_append = std::move(*append);
    } else if (kind == "appended" && fields.size() == 1) {
      contents_.open_append.reset();
    } else if (kind == "extend") {
      // An extend is put back or committed before the next one begins.
      auto extend = AppendOf(fields, false);
      if (!extend || contents_.open_extend) return false;
      contents_.open_extend = std::move(*extend);
    } else if (kind == "unextended") {
      if (fields.size() != 1 || !contents_.open_extend) return false;
      contents_.open_extend.reset();
    } else if (kind == "commit" || kind == "rename" || kind == "exchange" || kind == "begin" ||
               kind == "extended") {
      return false;
    } else {
      contents_.progress.emplace_back(payload);
    }
    contents_.good_length = end;
    return true;
  }

 private:
  bool TakeInBatch(std::string_view kind, const std::vector<std::string_view>& fields,
                   std::string_view payload, std::uint64_t end) {
    if (kind == "rename" || kind == "exchange") {
      auto rename = RenameOf(fields);
      if (!rename) return false;
      batch_.renames.push_back(std::move(*rename));
      ++lines_;
      return true;
    }
    if (kind == "extended") {
      // The text of the extend before the batch, once.
      if (!contents_.open_extend || batch_.extend) return false;
      JournalAppend extend = *contents_.open_extend;
      if (!TakeExtended(fields, extend)) return false;
      batch_.extend = std::move(extend);
      ++lines_;
      return true;
    }
    if (kind == "commit") {
      const auto count = fields.size() == 2 ? NumberOf<std::size_t>(fields[1]) : std::nullopt;
      if (!count || *count != lines_) return false;
      if (batch_.extend) contents_.open_extend.reset();
      for (std::string& line : batch_progress_) contents_.progress.push_back(std::move(line));
      if (contents_.open_batches.size() == 2)
        contents_.open_batches.erase(contents_.open_batches.begin());
      contents_.open_batches.push_back(std::move(batch_));
      in_batch_ = false;
      lines_ = 0;
      contents_.good_length = end;
      return true;
    }
    if (kind == "begin" || kind == "done" || kind == "append" || kind == "appended" ||
        kind == "run" || kind == "extend" || kind == "unextended") {
      return false;
    }
    batch_progress_.emplace_back(payload);
    ++lines_;
    return true;
  }

  JournalContents& contents_;
  bool in_batch_ = false;
  JournalBatch batch_;
  std::vector<std::string> batch_progress_;
  std::size_t lines_ = 0;
};

}  // namespace

LineRoom::LineRoom(std::string& line, std::size_t most) : line_(line) {
  const std::size_t start = line.size();
  line.resize(start + most);
  at_ = line.data() + start;
  end_ = line.data() + line.size();
}

char* LineRoom::Take(std::size_t count) {
  assert(count <= static_cast<std::size_t>(end_ - at_));
  return std::exchange(at_, at_ + count);
}

void LineRoom::Text(std::string_view text) {
  std::memcpy(Take(text.size()), text.data(), text.size());
}

void LineRoom::Byte(char byte) { *Take(1) = byte; }

void LineRoom::Hex(std::string_view bytes) {
  char* digit = Take(2 * bytes.size());
  for (const char c : bytes) {
    std::memcpy(digit, kHexPairs.digits[static_cast<unsigned char>(c)], 2);
    digit += 2;
  }
}

void LineRoom::HexField(std::string_view text) {
  Byte(' ');
  // An empty text is one dash, so that the fields stay apart.
  if (text.empty()) {
    Byte('-');
  } else {
    Hex(text);
  }
}

void LineRoom::HexDigits(std::uint64_t value, int digits) {
  char* digit = Take(static_cast<std::size_t>(digits)) + digits;
  int left = digits;
  for (; left >= 2; left -= 2, value >>= 8) {
    digit -= 2;
    std::memcpy(digit, kHexPairs.digits[value & 255], 2);
  }
  if (left == 1) digit[-1] = kHexDigits[value & 15];
}

void LineRoom::Decimal(std::uint64_t value, int least_digits) {
  assert(least_digits >= 1 && static_cast<std::size_t>(least_digits) <= kDecimalRoom);
  assert(kDecimalRoom <= static_cast<std::size_t>(end_ - at_));
  char* const end = std::to_chars(at_, at_ + kDecimalRoom, value).ptr;
  const auto written = static_cast<int>(end - at_);
  if (written >= least_digits) {
    at_ = end;
    return;
  }
  const auto missing = static_cast<std::size_t>(least_digits - written);
  std::memmove(at_ + missing, at_, static_cast<std::size_t>(written));
  std::memset(at_, '0', missing);
  at_ += least_digits;
}

void LineRoom::EndJournalLine(std::size_t payload_start) {
  const char* const payload = line_.data() + payload_start;
  const std::uint64_t check =
      DigestOf(std::string_view(payload, static_cast<std::size_t>(at_ - payload)));
  Byte(' ');
  HexDigits(check, kCheckDigits);
  Byte('\n');
}

void LineRoom::Done() { line_.resize(static_cast<std::size_t>(at_ - line_.data())); }

void AppendHex(std::string& line, std::string_view bytes) {
  LineRoom room(line, 2 * bytes.size());
  room.Hex(bytes);
  room.Done();
}

void AppendHexDigits(std::string& line, std::uint64_t value, int digits) {
  LineRoom room(line, static_cast<std::size_t>(digits));
  room.HexDigits(value, digits);
  room.Done();
}

void AppendDigestField(std::string& line, std::uint64_t digest) {
  LineRoom room(line, 17);
  room.Byte(' ');
  room.HexDigits(digest, 16);
  room.Done();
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

std::vector<std::string_view> FieldsOf(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t space = payload.find(' ');
    fields.push_back(payload.substr(0, space));
    if (space == std::string_view::npos) return fields;
    payload.remove_prefix(space + 1);
  }
}

std::string JournalLine(std::string_view payload) {
  std::string line;
  line.reserve(payload.size() + kCheckDigits + 2);
  line += payload;
  EndJournalLine(line, 0);
  return line;
}

void EndJournalLine(std::string& lines, std::size_t payload_start) {
  LineRoom room(lines, kLineEndRoom);
  room.EndJournalLine(payload_start);
  room.Done();
}

std::optional<std::string_view> PayloadOf(std::string_view line) {
  const auto check_size = static_cast<std::size_t>(kCheckDigits);
  if (line.size() < check_size + 2 || line[line.size() - check_size - 1] != ' ') {
    return std::nullopt;
  }
  const std::string_view payload = line.substr(0, line.size() - check_size - 1);
  const auto check = NumberOf<std::uint64_t>(line.substr(line.size() - check_size), 16);
  if (!check || *check != DigestOf(payload)) return std::nullopt;
  return payload;
}

bool IsStationFileName(std::string_view name) {
  if (name.empty() || name.size() > 12 || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 127 || c == '/' || c == '\\' || c == ':') return false;
  }
  return name.front() != '.';
}

namespace {

// The line ends of the lines, found a stretch at a time.
std::size_t LineCount(std::string_view lines) {
  std::size_t count = 0;
  for (const char* at = lines.data();
       const void* end =
           std::memchr(at, '\n', static_cast<std::size_t>(lines.data() + lines.size() - at));) {
    ++count;
    at = static_cast<const char*>(end) + 1;
  }
  return count;
}

}  // namespace

std::string BatchLines(const std::string& progress_lines, const std::vector<JournalRename>& renames,
                       std::string_view extended_line) {
  // A rename line takes about twice its names in hex and a few dozen bytes.
  std::size_t room = progress_lines.size() + extended_line.size() + 64;
  for (const JournalRename& rename : renames) {
    room +=
        80 + 2 * (rename.directory.size() + rename.copy_name.size() + rename.target_name.size());
  }
  std::string lines;
  lines.reserve(room);
  lines += "begin";
  EndJournalLine(lines, 0);
  lines += progress_lines;
  const std::size_t count =
      renames.size() + (extended_line.empty() ? 0 : 1) + LineCount(progress_lines);
  for (const JournalRename& rename : renames) AppendRenameLine(lines, rename);
  lines += extended_line;
  const std::size_t commit_start = lines.size();
  lines += "commit";
  AppendField(lines, count);
  EndJournalLine(lines, commit_start);
  return lines;
}

std::string DoneLine() { return JournalLine("done"); }

std::string RunLine(const std::string& token) { return JournalLine("run " + token); }

namespace {

std::string AppendOrExtendLine(std::string_view kind, const JournalAppend& append, bool with_text) {
  std::string line(kind);
  AppendHexField(line, append.directory);
  AppendHexField(line, append.name);
  AppendField(line, append.original_size);
  AppendField(line, append.append_start);
  if (with_text) {
    AppendField(line, append.length);
    AppendDigestField(line, append.digest);
  }
  AppendField(line, append.lead_length);
  AppendDigestField(line, append.lead_digest);
  AppendHexField(line, append.tail);
  return JournalLine(line);
}

}  // namespace

std::string AppendBeginsLine(const JournalAppend& append) {
  return AppendOrExtendLine("append", append, true);
}

std::string ExtendBeginsLine(const JournalAppend& append) {
  return AppendOrExtendLine("extend", append, false);
}

std::string ExtendedLine(std::uint64_t new_size, std::uint64_t digest) {
  std::string line = "extended";
  AppendField(line, new_size);
  AppendDigestField(line, digest);
  return JournalLine(line);
}

std::string UnextendedLine() { return JournalLine("unextended"); }

std::string AppendEndsLine() { return JournalLine("appended"); }

JournalContents ReadJournal(const std::function<std::string_view()>& next_piece) {
  JournalContents contents;
  JournalReader reader(contents);
  // A line begun in an earlier piece, and where the next line begins.
  std::string begun;
  std::uint64_t at = 0;
  for (std::string_view piece = next_piece(); !piece.empty(); piece = next_piece()) {
    contents.size += piece.size();
    for (;;) {
      const std::size_t end = piece.find('\n');
      const std::size_t taken = end == std::string_view::npos ? piece.size() : end;
      if (begun.size() + taken > kLongestLine) return contents;
      if (end == std::string_view::npos) {
        begun += piece;
        break;
      }
      std::string_view line = piece.substr(0, end);
      if (!begun.empty()) line = begun += line;
      const std::uint64_t next = at + line.size() + 1;
      const auto payload = PayloadOf(line);
      if (!payload || !reader.Take(*payload, at, next)) return contents;
      at = next;
      begun.clear();
      piece.remove_prefix(end + 1);
    }
  }
  return contents;
}

JournalContents ReadJournal(std::string_view bytes) {
  return ReadJournal([&bytes] { return std::exchange(bytes, std::string_view()); });
}

std::uint64_t LargestJournal(std::uint64_t capture_size, std::size_t directory_length) {
  const std::uint64_t passes = capture_size / kShortestPass + 1;
  const std::uint64_t messages = capture_size / kShortestMessage + 1;
  const std::uint64_t batches = passes / kFewestPassesPerBatch + 1;
  const std::uint64_t rename = kLongestRenameFields + 2 * std::uint64_t{directory_length};
  return kRunLines + 2 * capture_size + passes * kLongestProgressFields + messages * rename +
         batches * kBatchLines * rename;
}

JournalRefusal TrustOf(const HostStat& stat, std::uint32_t run_user) {
  if (stat.owner != run_user) return JournalRefusal::kAnotherUser;
  if (stat.links != 1) return JournalRefusal::kAnotherName;
  return JournalRefusal::kNone;
}

JournalRefusal JournalFile::Open(const std::string& host_path, std::uint64_t largest,
                                 JournalContents* contents) {
  Close();
  host_path_ = host_path;
  size_ = good_length_ = 0;
  *contents = JournalContents{};
  // A link, a FIFO or a device in the journal's place is never followed,
  // waited on or read.
  const OwnFile file = OpenOwnFile(host_, host_path, O_RDWR | O_APPEND, OpenMode::kAppend);
  if (file.kind == OwnFile::Kind::kMissing) return JournalRefusal::kNone;
  if (file.kind == OwnFile::Kind::kNotOrdinary) return JournalRefusal::kNotRegular;
  const HostStat& stat = file.stat;
  const int fd = file.descriptor;
  if (const JournalRefusal distrust = TrustOf(stat, host_.RunUser());
      distrust != JournalRefusal::kNone) {
    host_.Close(fd);
    return distrust;
  }
  if (stat.size > largest) {
    host_.Close(fd);
    return JournalRefusal::kTooLarge;
  }
  descriptor_ = fd;
  // Read and parsed in pieces: what follows the first line that is not whole
  // and checked is never read.
  std::vector<char> piece(kReadPiece);
  std::uint64_t read = 0;
  bool too_large = false;
  *contents = ReadJournal([&]() -> std::string_view {
    // Never more than the size allows, whatever the file does meanwhile.
    too_large = read > largest;
    if (too_large) return {};
    const long count = host_.Read(fd, piece.data(), piece.size());
    if (count < 0) RaiseFailure(ReadFailureCode(ErrorOf(count)));
    read += static_cast<std::uint64_t>(count);
    return {piece.data(), static_cast<std::size_t>(count)};
  });
  if (too_large) {
    *contents = JournalContents{};
    return JournalRefusal::kTooLarge;
  }
  // What lies past the part read is a torn tail too, cut off before the
  // first append.
  size_ = std::max(contents->size, stat.size);
  good_length_ = contents->good_length;
  return JournalRefusal::kNone;
}

FailureCode JournalFile::Create() {
  const int fd = host_.Open(host_path_, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW,
                            kJournalPermissions);
  if (fd < 0) return OpenFailureCode(ErrorOf(fd), OpenMode::kAppend);
  descriptor_ = fd;
  size_ = good_length_ = 0;
  name_durable_ = false;
  return {};
}

FailureCode JournalFile::AppendLines(std::string_view lines) {
  if (broken_by_) return broken_by_;
  if (descriptor_ < 0) {
    if (const FailureCode failure = Create()) return failure;
  }
  unflushed_ = true;
  // New lines never follow a torn one.
  if (size_ != good_length_) {
    if (const FailureCode failure = CutBackTo(good_length_)) return failure;
  }
  // One write, as a rule; a short one is followed by the rest, which then
  // gives the host's refusal. A torn line is trusted by no run.
  FailureCode failure;
  for (std::size_t done = 0; done < lines.size() && !failure;) {
    const long written = host_.Write(descriptor_, lines.data() + done, lines.size() - done);
    if (const HostError error = ErrorOf(written)) {
      failure = WriteOutFailureCode(error);
    } else if (written == 0) {
      failure = FailureCode{kDiskFull};
    } else {
      done += static_cast<std::size_t>(written);
      size_ += static_cast<std::uint64_t>(written);
    }
  }
  if (failure) {
    // A part of the lines would stand for what never happened.
    if (size_ != good_length_ &&
        host_.Truncate(descriptor_, static_cast<long>(good_length_)) == 0) {
      size_ = good_length_;
    }
    broken_by_ = failure;
    return failure;
  }
  good_length_ = size_;
  return {};
}

void JournalFile::Append(std::string_view lines) {
  if (const FailureCode failure = AppendLines(lines)) RaiseFailure(failure);
}

FailureCode JournalFile::CutBackTo(std::uint64_t length) {
  if (descriptor_ < 0) return {};
  if (const HostError error = ErrorOf(host_.Truncate(descriptor_, static_cast<long>(length)))) {
    broken_by_ = WriteOutFailureCode(error);
    return broken_by_;
  }
  size_ = good_length_ = length;
  return {};
}

void JournalFile::CutBack(std::uint64_t length) {
  if (const FailureCode failure = CutBackTo(length)) RaiseFailure(failure);
}

void JournalFile::NoteFlushFailed(FailureCode failure) {
  assert(failure);
  if (!broken_by_) broken_by_ = failure;
}

FailureCode JournalFile::Flush() {
  if (!name_durable_) return FlushFileSystem();
  return descriptor_ < 0 ? FailureCode{} : FlushedBy(host_.Fsync(descriptor_));
}

FailureCode JournalFile::FlushFileSystem() {
  if (descriptor_ < 0) return {};
  const FailureCode failure = FlushedBy(host_.SyncFileSystem(descriptor_));
  if (!failure) name_durable_ = true;
  return failure;
}

FailureCode JournalFile::FlushedBy(int result) {
  const HostError error = ErrorOf(result);
  if (!error) return {};
  NoteFlushFailed(WriteOutFailureCode(error));
  return WriteOutFailureCode(error);
}

void JournalFile::Remove() {
  if (descriptor_ < 0) return;
  if (const HostError error = ErrorOf(host_.Unlink(host_path_)); error && !IsNotThere(error)) {
    RaiseFailure(DeleteFailureCode(error));
  }
  Close();
}

void JournalFile::Close() noexcept {
  // Every line was written whole or is checked when read: a failing close
  // loses nothing.
  if (descriptor_ >= 0) static_cast<void>(host_.Close(descriptor_));
  descriptor_ = -1;
}

}  // namespace vortane
