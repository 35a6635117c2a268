#include "textio/text_files.h"

#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "textio/append_file.h"
#include "textio/buffered_writing.h"
#include "textio/host_failure_codes.h"
#include "textio/line_reader.h"
#include "textio/replacement_file.h"
#include "textio/text_file.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr long kZoneWidth = 14;

HostStat StatOfHeld(const HeldFile& held) {
  HostStat stat;
  stat.is_regular = true;
  stat.owner_writable = true;
  stat.permissions = static_cast<std::uint32_t>(held.permissions);
  stat.size = held.bytes.size();
  return stat;
}

}  // namespace

TextFiles::TextFiles(HostFiles& host)
    : host_(host), names_(host), directories_(host), batch_(host, names_, hidden_, directories_) {}

TextFiles::~TextFiles() {
  AbandonAll();
  batch_.Drop();
}

TextFile* TextFiles::Channel(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) return nullptr;
  return channels_[static_cast<std::size_t>(channel)].get();
}

TextFile& TextFiles::OpenChannel(int channel) {
  TextFile* file = Channel(channel);
  if (file == nullptr) RaiseFailure(kBadFileNameOrNumber);
  return *file;
}

TextFile& TextFiles::ReadingChannel(int channel) {
  TextFile& file = OpenChannel(channel);
  if (file.mode != OpenMode::kRead) RaiseFailure(kBadFileMode);
  return file;
}

TextFile& TextFiles::WritingChannel(int channel) {
  TextFile& file = OpenChannel(channel);
  if (file.mode == OpenMode::kRead) RaiseFailure(kBadFileMode);
  return file;
}

bool TextFiles::IsOpen(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel &&
         channels_[static_cast<std::size_t>(channel)] != nullptr;
}

bool TextFiles::IsOpenElsewhere(const std::string& identity) const {
  for (const auto& file : channels_) {
    if (file && file->identity == identity) return true;
  }
  return false;
}

void TextFiles::OpenText(std::string_view name, int channel, OpenMode mode) {
  if (channel < kFirstChannel || channel > kLastChannel || name.empty()) {
    RaiseFailure(kBadFileNameOrNumber);
  }
  StandardName standard;
  const HostError working_directory_error = names_.Standardize(name, &standard);
  if (standard.has_wildcard) RaiseFailure(kBadFileName);
  if (Channel(channel) != nullptr) RaiseFailure(kFileAlreadyOpen);

  std::string directory = standard.host_directory;
  const HostError directory_error = working_directory_error
                                        ? working_directory_error
                                        : names_.ResolveDirectory(standard, &directory);
  const std::string identity = UpperCase(directory + standard.bare_name);
  for (const auto& other : channels_) {
    if (!other || other->identity != identity) continue;
    if (mode != OpenMode::kRead || other->mode != OpenMode::kRead) {
      RaiseFailure(kFileAlreadyOpen);
    }
  }
  if (directory_error) {
    RaiseFailure(IsDirectoryMissing(directory_error) ? FailureCode{kPathNotFound}
                                                     : OpenFailureCode(directory_error, mode));
  }

  std::string host_name;
  HostStat stat;
  const HeldFile* held = batch_.Held().Find(identity);
  bool exists = true;
  if (held != nullptr) {
    host_name = held->HostName();
    stat = StatOfHeld(*held);
  } else {
    const HostError found =
        names_.FindEntry(directory, standard.bare_name, EntryKind::kAny, &host_name, &stat);
    if (found && found != HostError{ENOENT}) RaiseFailure(OpenFailureCode(found, mode));
    exists = !found;
    if (exists && !stat.is_regular) RaiseFailure(kPathFileAccessError);
  }

  auto file = std::make_unique<TextFile>();
  file->full_name = standard.text;
  file->given_name = name;
  file->bare_name = standard.bare_name;
  file->host_path = directory + (exists ? host_name : standard.bare_name);
  file->mode = mode;
  file->host_directory = directory;
  file->identity = identity;

  switch (mode) {
    case OpenMode::kRead:
      OpenForReading(*file, standard, exists, stat, held);
      break;
    case OpenMode::kWrite:
      OpenForWriting(*file, exists, stat);
      break;
    case OpenMode::kAppend:
      if (batch_.IsOpen()) {
        OpenHeldAppend(*file, exists, stat, held);
      } else {
        OpenForAppending(*file, exists, stat);
      }
      break;
  }
  channels_[static_cast<std::size_t>(channel)] = std::move(file);
}

void TextFiles::OpenForReading(TextFile& file, const StandardName& standard, bool exists,
                               const HostStat& stat, const HeldFile* held) {
  if (held != nullptr && held->copy_path.empty()) {
    // The held bytes are the whole file: nothing is asked of the host.
    file.buffer.assign(held->bytes.begin(), held->bytes.end());
    file.fill = file.buffer.size();
    file.bytes_read = file.fill;
    return;
  }
  if (held != nullptr) file.host_path = held->copy_path;
  if (!exists) {
    // The directory known from earlier may have gone since: ask the host.
    names_.ForgetDirectories();
    std::string directory;
    RaiseFailure(names_.ResolveDirectory(standard, &directory) ? kPathNotFound : kFileNotFound);
  }
  const int fd = host_.Open(file.host_path, O_RDONLY, 0);
  if (const HostError error = ErrorOf(fd)) RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
  file.descriptor = fd;
  file.device = stat.device;
  file.inode = stat.inode;
  TakeBuffer(file, kReadBufferSize);
}

void TextFiles::OpenForWriting(TextFile& file, bool exists, const HostStat& stat) {
  if (batch_.IsOpen()) {
    // The hidden file is made when the bytes outgrow the buffer, or at the
    // commit.
    if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
    file.held = true;
    file.permissions = ReplacementPermissions(exists, stat);
  } else {
    OpenReplacement(host_, hidden_, file, exists, stat);
  }
  TakeBuffer(file, kReplacementBufferSize);
  directories_.RecordWritten(file.host_directory);
}

void TextFiles::OpenForAppending(TextFile& file, bool exists, const HostStat& stat) {
  if (exists) {
    OpenAppend(host_, file, stat);
    TakeBuffer(file, kWriteBufferSize);
  } else {
    // A new file appears under its name only at the close, whole, so that a
    // failed or killed run never leaves an empty or part-written one.
    RefuseLinkInPlaceOfNewFile(host_, file);
    OpenReplacement(host_, hidden_, file, false, stat);
    TakeBuffer(file, kReplacementBufferSize);
  }
  directories_.RecordWritten(file.host_directory);
}

// In a batch, an append is made on a copy of the whole file, which the batch
// puts in place like a replacement; the bytes from the append point on are
// overwritten as far as the appended text reaches.
void TextFiles::OpenHeldAppend(TextFile& file, bool exists, const HostStat& stat,
                               const HeldFile* held) {
  file.held = true;
  file.permissions = ReplacementPermissions(exists, stat);
  directories_.RecordWritten(file.host_directory);
  std::vector<char> old_bytes;
  if (held != nullptr && held->copy_path.empty()) {
    old_bytes = held->bytes;
  } else if (held != nullptr || exists) {
    if (held == nullptr && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
    // Only read: a symbolic link is refused here as it is for an append.
    const std::string& path = held != nullptr ? held->copy_path : file.host_path;
    const int fd = host_.Open(path, O_RDONLY | O_NOFOLLOW, 0);
    // Refused as an append's opening refuses it; otherwise it fails as the
    // reading it is.
    if (const HostError error = ErrorOf(fd)) {
      RaiseFailure(OpenFailureCode(error, error == HostError{ELOOP} ? file.mode : OpenMode::kRead));
    }
    const FailureCode failure = ReadAll(host_, fd, old_bytes);
    host_.Close(fd);
    if (failure) RaiseFailure(failure);
  } else {
    RefuseLinkInPlaceOfNewFile(host_, file);
  }
  const std::size_t start = AppendPointIn(std::string_view(old_bytes.data(), old_bytes.size()));
  file.overwritten_tail.assign(old_bytes.begin() + static_cast<long>(start), old_bytes.end());
  file.append_start = static_cast<long>(start);
  old_bytes.resize(std::max(start, kWriteBufferSize));
  file.buffer = std::move(old_bytes);
  file.fill = start;
}

std::string TextFiles::ReadLine(int channel) {
  std::string line;
  ReadLineInto(channel, line);
  return line;
}

void TextFiles::ReadLineInto(int channel, std::string& line) {
  TextFile& file = OpenChannel(channel);
  if (file.mode != OpenMode::kRead) RaiseFailure(kInputPastEndOfFile);
  ReadLineFrom(host_, file, line, LongLine::kRaise);
}

void TextFiles::ReadCutLineInto(int channel, std::string& line) {
  ReadLineFrom(host_, ReadingChannel(channel), line, LongLine::kCut);
}

bool TextFiles::AtEndOfData(int channel) { return !HasData(host_, ReadingChannel(channel)); }

std::optional<std::uint64_t> TextFiles::LineCutAt(int channel) {
  const std::uint64_t cut_at = ReadingChannel(channel).cut_at;
  if (cut_at == kNotCut) return std::nullopt;
  return cut_at;
}

bool TextFiles::EndedAtMark(int channel) {
  TextFile& file = ReadingChannel(channel);
  return file.at_end && file.position < file.fill && file.buffer[file.position] == kEndOfFileMark;
}

std::uint64_t TextFiles::ConsumedBytes(int channel) {
  return vortane::ConsumedBytes(ReadingChannel(channel));
}

std::uint64_t TextFiles::ConsumedDigest(int channel) {
  return vortane::ConsumedDigest(ReadingChannel(channel));
}

std::optional<ReadFileIdentity> TextFiles::ReadIdentity(int channel) {
  TextFile* file = Channel(channel);
  if (file == nullptr || file->mode != OpenMode::kRead) return std::nullopt;
  ReadFileIdentity read{file->device, file->inode, file->bytes_read};
  if (file->position < file->fill) {
    StandardName standard;
    standard.bare_name = file->bare_name;
    const std::vector<FileMatch> now = names_.MatchingFiles(file->host_directory, standard, true);
    if (now.empty()) return std::nullopt;
    if (now.front().stat.device == read.device && now.front().stat.inode == read.inode) {
      read.size = now.front().stat.size;
    }
  }
  return read;
}

void TextFiles::Put(TextFile& file, std::string_view bytes, bool keep_column) {
  if (file.failure) RaiseFailure(file.failure);
  FailureCode failure;
  if (file.held && file.mode == OpenMode::kWrite && file.descriptor < 0 &&
      file.fill + bytes.size() >= file.buffer.size()) {
    // As large as the buffer: the held file gets its hidden copy now.
    CreatedCopy copy =
        CreateHiddenCopy(host_, hidden_, file.host_directory, file.permissions, file.mode);
    failure = copy.failure;
    file.temporary_path = std::move(copy.path);
    file.descriptor = copy.descriptor;
  }
  if (!failure) failure = PutBytes(host_, file, bytes, keep_column);
  if (failure) {
    Discard(file);
    file.failure = failure;
    RaiseFailure(failure);
  }
}

// Drops what a failed or abandoned writing channel has done: a replacement's
// hidden file goes, an appended file is put back as it was.
void TextFiles::Discard(TextFile& file) {
  if (file.mode == OpenMode::kAppend && file.temporary_path.empty() && !file.held) {
    PutBackAppended(host_, file);
  }
  if (file.descriptor >= 0) host_.Close(file.descriptor);
  file.descriptor = -1;
  DropReplacement(host_, file);
  file.fill = 0;
}

void TextFiles::WriteLine(int channel, std::string_view text) {
  TextFile& file = WritingChannel(channel);
  // The line end puts the column back to 0, whatever the text was.
  file.column = 0;
  Put(file, text, false);
  Put(file, kLineEnd);
}

void TextFiles::WriteText(int channel, std::string_view text) {
  TextFile& file = WritingChannel(channel);
  Put(file, text);
}

void TextFiles::WriteZoned(int channel, std::string_view text) {
  TextFile& file = WritingChannel(channel);
  Put(file, text);
  Put(file, std::string(static_cast<std::size_t>(kZoneWidth - file.column % kZoneWidth), ' '));
}

// Writes out what a writing channel still holds and closes the file. A
// channel that failed before writes nothing more.
FailureCode TextFiles::WriteOutAndClose(TextFile& file) {
  FailureCode failure;
  if (!file.failure && file.mode != OpenMode::kRead) {
    failure = file.temporary_path.empty() ? WriteOutAppended(host_, file, AppendJournal(file))
                                          : WriteOut(host_, file);
    // Outside a batch a replacement's bytes are on stable storage before it
    // takes the name.
    if (!failure && !file.temporary_path.empty() && !file.held) {
      if (const HostError error = ErrorOf(host_.Fsync(file.descriptor))) {
        failure = WriteOutFailureCode(error);
      }
    }
  }
  if (file.descriptor >= 0) {
    const HostError closed = ErrorOf(host_.Close(file.descriptor));
    file.descriptor = -1;
    if (!failure && closed && file.mode != OpenMode::kRead) failure = WriteOutFailureCode(closed);
  }
  return failure;
}

// Closes a channel and frees it; gives the failure code of writing out,
// closing or putting a replacement in place.
FailureCode TextFiles::CloseReturningCode(int channel) {
  TextFile* file = Channel(channel);
  if (file == nullptr) return {};
  const FailureCode failure = WriteOutAndPutInPlace(*file);
  if (failure) Discard(*file);
  FreeChannel(channel);
  return failure;
}

// Writes out and closes a writing channel, and puts its hidden file in place.
FailureCode TextFiles::WriteOutAndPutInPlace(TextFile& file) {
  if (file.held) return HoldClosedFile(file);
  FailureCode failure = WriteOutAndClose(file);
  if (!failure && !file.failure && !file.temporary_path.empty()) {
    failure = PutReplacementInPlace(host_, file);
    if (!failure) names_.NoteEntryAdded(file.host_directory, file.HostName());
  }
  return failure;
}

// A held file's content goes to the batch: the bytes in memory, or the
// hidden file they outgrew the buffer into.
FailureCode TextFiles::HoldClosedFile(TextFile& file) {
  if (file.failure) return file.failure;
  HeldFile held;
  held.identity = file.identity;
  held.given_name = file.given_name;
  held.host_directory = file.host_directory;
  held.host_path = file.host_path;
  held.permissions = file.permissions;
  if (file.descriptor >= 0) {
    FailureCode failure = WriteOut(host_, file);
    const HostError closed = ErrorOf(host_.Close(file.descriptor));
    file.descriptor = -1;
    if (!failure && closed) failure = WriteOutFailureCode(closed);
    if (failure) return failure;
    held.copy_path = std::move(file.temporary_path);
    held.copy_size = file.copy_size;
    held.copy_digest = file.copy_digest.Value();
    file.temporary_path.clear();
  } else if (file.mode == OpenMode::kAppend) {
    const std::size_t appended = file.fill - static_cast<std::size_t>(file.append_start);
    file.buffer.resize(file.fill);
    if (file.overwritten_tail.size() > appended) {
      file.buffer.insert(file.buffer.end(),
                         file.overwritten_tail.begin() + static_cast<long>(appended),
                         file.overwritten_tail.end());
    }
    held.bytes = std::move(file.buffer);
    file.buffer.clear();
  } else {
    held.bytes.assign(file.buffer.begin(), file.buffer.begin() + static_cast<long>(file.fill));
  }
  file.fill = 0;
  batch_.Held().Hold(host_, std::move(held));
  return {};
}

void TextFiles::CloseChannel(int channel) {
  if (const FailureCode failure = CloseReturningCode(channel)) RaiseFailure(failure);
}

void TextFiles::CloseAll() {
  FailureCode first;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    const FailureCode failure = CloseReturningCode(channel);
    if (!first) first = failure;
  }
  if (first) RaiseFailure(first);
}

void TextFiles::AbandonAll() noexcept {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    TextFile* file = Channel(channel);
    if (file == nullptr) continue;
    try {
      // A replacement is dropped; an appended file is put back only when
      // what it holds cannot be written out.
      if (file->mode == OpenMode::kWrite || WriteOutAndPutInPlace(*file)) Discard(*file);
    } catch (...) {
      // Nothing may escape the error path; the channel is given up.
    }
    FreeChannel(channel);
  }
}

const HeldFile* TextFiles::HeldFileOf(const std::string& directory, const std::string& bare_name) {
  if (batch_.Held().Empty()) return nullptr;
  return batch_.Held().Find(UpperCase(directory + bare_name));
}

std::string TextFiles::LookUpName(std::string_view name) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory)) return std::string();
  if (!standard.has_wildcard && HeldFileOf(directory, standard.bare_name) != nullptr) {
    return standard.bare_name;
  }
  std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, true);
  return matches.empty() ? std::string() : std::move(matches.front().visible_name);
}

bool TextFiles::FileIdentity(std::string_view name, HostStat* stat) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory) || standard.has_wildcard) {
    return false;
  }
  if (const HeldFile* held = HeldFileOf(directory, standard.bare_name)) {
    *stat = StatOfHeld(*held);
    return true;
  }
  const std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, true);
  if (matches.empty()) return false;
  *stat = matches.front().stat;
  return true;
}

bool TextFiles::ReadBytesOf(std::string_view name, std::uint64_t offset, std::uint64_t length,
                            const std::function<void(std::string_view)>& take) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory) || standard.has_wildcard) {
    return false;
  }
  const std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, true);
  if (matches.empty() || matches.front().stat.size < offset + length) return false;
  // What the host refuses is raised: a file that cannot be read now is not
  // another file.
  const int fd = host_.Open(directory + matches.front().host_name, O_RDONLY | O_NONBLOCK, 0);
  if (const HostError error = ErrorOf(fd)) RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
  std::vector<char> piece(kReadBufferSize);
  long result = host_.Seek(fd, static_cast<long>(offset), SEEK_SET);
  for (std::uint64_t left = length; result >= 0 && left > 0;) {
    result = host_.Read(fd, piece.data(), std::min<std::uint64_t>(left, piece.size()));
    if (result <= 0) break;
    take(std::string_view(piece.data(), static_cast<std::size_t>(result)));
    left -= static_cast<std::uint64_t>(result);
  }
  host_.Close(fd);
  if (result < 0) RaiseFailure(ReadFailureCode(ErrorOf(result)));
  // Shorter now than when it was found.
  return result != 0 || length == 0;
}

std::optional<std::uint64_t> TextFiles::DigestOfBytes(std::string_view name, std::uint64_t offset,
                                                      std::uint64_t length) {
  StreamDigest digest;
  if (!ReadBytesOf(name, offset, length, [&](std::string_view bytes) { digest.Add(bytes); })) {
    return std::nullopt;
  }
  return digest.Value();
}

std::optional<std::string> TextFiles::BytesOf(std::string_view name, std::uint64_t offset,
                                              std::uint64_t length) {
  std::string bytes;
  if (!ReadBytesOf(name, offset, length, [&](std::string_view piece) { bytes += piece; })) {
    return std::nullopt;
  }
  return bytes;
}

bool TextFiles::FileExists(std::string_view name, std::string_view bare_name) {
  return LookUpName(name) == bare_name;
}

void TextFiles::DeleteFiles(std::string_view name) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory)) RaiseFailure(kFileNotFound);
  const std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, false);
  if (matches.empty()) RaiseFailure(kFileNotFound);
  // Every match is checked before the first is deleted.
  for (const auto& match : matches) {
    if (IsOpenElsewhere(UpperCase(directory + match.host_name))) RaiseFailure(kFileAlreadyOpen);
  }
  for (const auto& match : matches) {
    if (!match.stat.owner_writable) RaiseFailure(kPathFileAccessError);
  }
  for (const auto& match : matches) {
    if (const HostError error = ErrorOf(host_.Unlink(directory + match.host_name))) {
      RaiseFailure(DeleteFailureCode(error));
    }
    names_.NoteEntryRemoved(directory, match.host_name);
  }
  directories_.RecordWritten(directory);
}

// Buffers are kept from one opening to the next, so that a file step does
// not pay for clearing a fresh one.
void TextFiles::TakeBuffer(TextFile& file, std::size_t size) {
  for (std::size_t i = 0; i < spare_buffers_.size(); ++i) {
    if (spare_buffers_[i].size() != size) continue;
    std::swap(spare_buffers_[i], spare_buffers_.back());
    file.buffer = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
    return;
  }
  file.buffer.resize(size);
}

void TextFiles::FreeChannel(int channel) {
  auto& file = channels_[static_cast<std::size_t>(channel)];
  // A buffer an appended text made grow is not kept: the next opening of
  // that kind starts small again.
  const std::size_t size = file->buffer.size();
  if (size == kReadBufferSize || size == kWriteBufferSize || size == kReplacementBufferSize) {
    spare_buffers_.push_back(std::move(file->buffer));
  }
  file.reset();
}

void TextFiles::MakeWrittenDurable() { directories_.Flush(); }

void TextFiles::NoteBatchesDurable() { batch_.NoteDurable(); }

void TextFiles::UseJournal(JournalFile* journal) {
  journal_ = journal;
  std::string station;
  if (journal != nullptr) {
    const std::string& path = journal->HostPath();
    station = path.substr(0, path.rfind('/') + 1);
    batch_.NameDirectory(station, "");
  }
  batch_.UseJournal(journal, station);
}

bool TextFiles::NameDirectory(std::string_view directory_name) {
  std::string directory;
  if (!HostDirectoryOf(directory_name, &directory)) return false;
  batch_.NameDirectory(directory, std::string(directory_name));
  return true;
}

bool TextFiles::HostDirectoryOf(std::string_view directory_name, std::string* directory) {
  StandardName standard;
  // Any name in the directory stands for it.
  try {
    return names_.FindSearchDirectory(std::string(directory_name) + "X", &standard, directory);
  } catch (const Failure& failure) {
    if (failure.code() == kBadFileName || failure.code() == kDeviceUnavailable) return false;
    throw;
  }
}

std::optional<AppendRecord> TextFiles::AppendJournal(const TextFile& file) {
  if (journal_ == nullptr) return std::nullopt;
  const std::string* name = batch_.NameOf(file.host_directory);
  if (name == nullptr) return std::nullopt;
  return AppendRecord{journal_, *name};
}

void TextFiles::OpenBatch() { batch_.Open(); }

void TextFiles::CommitBatch() { batch_.Commit(); }

void TextFiles::FinishBatchRenames() { batch_.FinishRenames(); }

void TextFiles::DropBatch() noexcept { batch_.Drop(); }

void TextFiles::CloseBatch() noexcept { batch_.Close(); }

}  // namespace vortane
