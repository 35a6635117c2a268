#include "textio/text_files.h"

#include <fcntl.h>
#include <memory>
#include <string_view>

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/host_failure_codes.h"
#include "textio/buffered_writing.h"
#include "textio/channel_append.h"
#include "textio/held_channel.h"
#include "textio/line_reader.h"
#include "textio/replacement_file.h"
#include "textio/text_file.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr long kZoneWidth = 14;

}  // namespace

// Members are built in the order the class declares them, whatever the order here. queries_ is
// given batch_.Held(), so batch_ has to be declared before it.
TextFiles::TextFiles(HostFiles& host)
    : host_(host),
      names_(host),
      directories_(host),
      batch_(host, names_, hidden_, directories_),
      queries_(host, names_, batch_.Held()) {}

// Every step closes or gives up its channels, and the run ends its batch:
// going, the channels only let go of their descriptors.
TextFiles::~TextFiles() {
  assert(!HoldsWork());
  for (const TextFile* file : open_files_) {
    if (file->descriptor >= 0) static_cast<void>(host_.Close(file->descriptor));
  }
}

bool TextFiles::HoldsWork() const {
  return batch_.IsOpen() ||
         std::any_of(open_files_.begin(), open_files_.end(),
                     [](const TextFile* file) { return file->mode != OpenMode::kRead; });
}

TextFile* TextFiles::Channel(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) return nullptr;
  return channels_[static_cast<std::size_t>(channel)].get();
}

TextFile& TextFiles::OpenChannel(int channel) {
  TextFile* file = Channel(channel);
  // A number out of range and a channel that is not open give the same failure.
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
  return std::any_of(open_files_.begin(), open_files_.end(),
                     [&](const TextFile* file) { return file->identity == identity; });
}

void TextFiles::OpenText(std::string_view name, int channel, OpenMode mode) {
  Open(name, channel, mode, false);
}

void TextFiles::OpenTextInPlace(std::string_view name, int channel) {
  Open(name, channel, OpenMode::kAppend, true);
}

void TextFiles::Open(std::string_view name, int channel, OpenMode mode, bool in_place) {
  if (channel < kFirstChannel || channel > kLastChannel || name.empty()) {
    RaiseFailure(kBadFileNameOrNumber);
  }
  // The scratch texts of the last opening are assigned over, so that a step
  // reuses their room.
  HostError working_directory_error;
  const StandardName& standard = names_.StandardFormOf(name, &working_directory_error);
  if (standard.has_wildcard) RaiseFailure(kBadFileName);
  if (Channel(channel) != nullptr) RaiseFailure(kFileAlreadyOpen);

  // The directory, and it in upper case for telling files apart: the bare
  // name is in standard form, upper case already.
  const HostNames::NamePlace place = names_.PlaceOf(standard, working_directory_error);
  const std::string& directory = *place.directory;
  const HostError directory_error = place.error;
  // The record's texts are made in its kept room.
  std::unique_ptr<TextFile> file = records_.Take();
  const std::string& identity =
      file->identity.assign(*place.folded_directory).append(standard.bare_name);
  RefuseSecondOpening(identity, mode);
  if (directory_error) {
    RaiseFailure(IsDirectoryMissing(directory_error) ? FailureCode{kPathNotFound}
                                                     : OpenFailureCode(directory_error, mode));
  }

  std::string& host_name = opening_.host_name;
  HostStat stat;
  const HeldFile* held = batch_.Held().Find(identity);
  const bool exists = held != nullptr ||
                      names_.FindFileToOpen(directory, standard.bare_name, mode, &host_name, &stat);
  if (held != nullptr) {
    host_name.assign(held->host_path, held->host_directory.size());
    stat = held->Stat();
  }

  file->full_name = standard.text;
  file->given_name = name;
  file->bare_name = standard.bare_name;
  file->host_path.assign(directory).append(exists ? host_name : standard.bare_name);
  file->mode = mode;
  file->host_directory = directory;

  switch (mode) {
    case OpenMode::kRead:
      OpenForReading(*file, standard, exists, stat, held);
      break;
    case OpenMode::kWrite:
      OpenForWriting(*file, exists, stat);
      break;
    case OpenMode::kAppend:
      if (batch_.IsOpen()) {
        if (in_place && exists && held == nullptr && OpenBatchExtension(host_, batch_, *file)) {
          TakeBuffer(*file, kReplacementBufferSize);
        } else {
          OpenHeldAppend(host_, batch_, *file, exists, stat, held);
        }
        directories_.RecordWritten(file->host_directory);
      } else {
        OpenForAppending(*file, exists, stat);
      }
      break;
  }
  open_files_.push_back(file.get());
  channels_[static_cast<std::size_t>(channel)] = std::move(file);
}

// A file may be open on several channels only when every one reads it.
void TextFiles::RefuseSecondOpening(const std::string& identity, OpenMode mode) const {
  for (const TextFile* other : open_files_) {
    if (other->identity != identity) continue;
    if (mode != OpenMode::kRead || other->mode != OpenMode::kRead) {
      RaiseFailure(kFileAlreadyOpen);
    }
  }
}

void TextFiles::OpenForReading(TextFile& file, const StandardName& standard, bool exists,
                               const HostStat& stat, const HeldFile* held) {
  auto& read = BeginState<ReadState>(file);
  if (held != nullptr && ReadHeld(batch_, file, *held)) return;
  if (!exists) {
    // The directory known from earlier may have gone since: ask the host.
    names_.ForgetDirectories();
    std::string directory;
    RaiseFailure(names_.ResolveDirectory(standard, &directory) ? kPathNotFound : kFileNotFound);
  }
  const int fd = host_.Open(file.host_path, O_RDONLY, 0);
  if (const HostError error = ErrorOf(fd)) RaiseFailure(OpenFailureCode(error, OpenMode::kRead));
  file.descriptor = fd;
  read.device = stat.device;
  read.inode = stat.inode;
  TakeBuffer(file, kReadBufferSize);
}

void TextFiles::OpenForWriting(TextFile& file, bool exists, const HostStat& stat) {
  if (batch_.IsOpen()) {
    OpenHeldWrite(host_, batch_, file, exists, stat);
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
    // The mode stays kAppend here. It is the set temporary_path that tells Discard and
    // WriteOutAndClose that this is a hidden copy and not an append in place.
    OpenReplacement(host_, hidden_, file, false, stat);
    TakeBuffer(file, kReplacementBufferSize);
  }
  directories_.RecordWritten(file.host_directory);
}

std::string TextFiles::ReadLine(int channel) {
  std::string line;
  ReadLineInto(channel, line);
  return line;
}

void TextFiles::ReadLineInto(int channel, std::string& line) {
  TextFile& file = OpenChannel(channel);
  // ReadingChannel is not used, because reading a line from a writing channel has its own failure
  // code here, not kBadFileMode.
  if (file.mode != OpenMode::kRead) RaiseFailure(kInputPastEndOfFile);
  ReadLineFrom(host_, file, line, LongLine::kRaise);
}

FileLine TextFiles::ReadCutLine(int channel) {
  // The member hides the free function of the same name, so the namespace has to be spelled out,
  // here and in the calls below.
  return vortane::ReadCutLine(host_, ReadingChannel(channel));
}

SkippedLines TextFiles::SkipLinesTo(int channel, std::string_view prefix) {
  return vortane::SkipLinesTo(host_, ReadingChannel(channel), prefix);
}

bool TextFiles::AtEndOfData(int channel) { return !HasData(host_, ReadingChannel(channel)); }

bool TextFiles::EndedAtMark(int channel) { return EndsAtMark(ReadingChannel(channel)); }

std::uint64_t TextFiles::ConsumedBytes(int channel) {
  return vortane::ConsumedBytes(ReadingChannel(channel));
}

std::uint64_t TextFiles::ConsumedDigest(int channel) {
  return vortane::ConsumedDigest(ReadingChannel(channel));
}

std::optional<ReadFileIdentity> TextFiles::ReadIdentity(int channel) {
  TextFile* file = Channel(channel);
  if (file == nullptr || file->mode != OpenMode::kRead) return std::nullopt;
  const ReadState& state = file->Read();
  ReadFileIdentity read{state.device, state.inode, state.bytes_read};
  if (state.position >= file->fill) return read;
  const std::optional<HostStat> now = queries_.HostStatOf(file->host_directory, file->bare_name);
  if (!now) return std::nullopt;
  if (now->device == read.device && now->inode == read.inode) read.size = now->size;
  return read;
}

void TextFiles::Put(TextFile& file, std::string_view bytes, bool keep_column) {
  if (file.failure) RaiseFailure(file.failure);
  FailureCode failure = MakeRoom(batch_, file, bytes.size());
  if (!failure) failure = PutBytes(host_, file, bytes, keep_column);
  if (failure) {
    // A held file's bytes reach the host only in its hidden copy: a failure
    // there is the batch's commit failing, whatever the file's size.
    if (file.IsHeld()) batch_.NoteCopyFailed();
    Discard(file);
    file.failure = failure;
    RaiseFailure(failure);
  }
}

// Drops what a failed or abandoned writing channel has done: a replacement's
// hidden file goes, an appended file is put back as it was.
void TextFiles::Discard(TextFile& file) {
  if (file.AppendsInPlace()) {
    const FailureCode failure = PutBackAppended(host_, file);
    // Outside a batch the journal's account stays, for the next run to put
    // the file back; a batch's text not taken out again leaves the batch
    // nothing to commit.
    if (failure && file.ExtendsBatch()) batch_.NoteExtensionTorn(failure);
  }
  if (file.descriptor >= 0) host_.Close(file.descriptor);
  file.descriptor = -1;
  if (file.IsHeld()) {
    GiveBackLentBytes(batch_, file);
    KeepTakenUpCopy(batch_, file);
    DropReplacement(host_, file.Held().copy_path);
  } else if (file.IsReplacement()) {
    DropReplacement(host_, file.Replacement().temporary_path);
  }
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
  // The column is read after the text is put. From column 5 this gives 9 spaces, up to column 14;
  // at column 14 it gives a full 14, so there is always at least one space.
  Put(file, std::string(static_cast<std::size_t>(kZoneWidth - file.column % kZoneWidth), ' '));
}

// Writes out what a writing channel still holds and closes the file. A
// channel that failed before writes nothing more.
FailureCode TextFiles::WriteOutAndClose(TextFile& file) {
  FailureCode failure;
  if (!file.failure && file.mode != OpenMode::kRead) {
    assert(!file.IsHeld());
    failure = file.AppendsInPlace() && !file.ExtendsBatch()
                  ? WriteOutAppended(host_, file, batch_.AppendRecordFor(file.host_directory))
                  : WriteOut(host_, file);
    // Outside a batch a replacement's bytes are on stable storage before it
    // takes the name.
    if (!failure && file.IsReplacement()) {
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
  // The batch's text is in the file as far as this pass wrote it.
  if (!failure && !file.failure && file.ExtendsBatch()) batch_.NoteExtended(file.Append().extended);
  return failure;
}

// Closes a channel and frees it; gives the failure code of writing out,
// closing or putting a replacement in place.
FailureCode TextFiles::CloseReturningCode(int channel) {
  TextFile* file = Channel(channel);
  // A channel that is not open closes without failure, which lets CloseAll go through every
  // number.
  if (file == nullptr) return {};
  const FailureCode failure = WriteOutAndPutInPlace(*file);
  // A failed close still undoes the work and frees the channel, so the caller cannot try it again.
  if (failure) Discard(*file);
  FreeChannel(channel);
  return failure;
}

// Writes out and closes a writing channel, and puts its hidden file in place.
FailureCode TextFiles::WriteOutAndPutInPlace(TextFile& file) {
  if (file.IsHeld()) return HoldClosed(host_, batch_, file);
  FailureCode failure = WriteOutAndClose(file);
  if (!failure && !file.failure && file.IsReplacement() &&
      !file.Replacement().temporary_path.empty()) {
    failure = PutReplacementInPlace(host_, file);
    if (!failure) names_.NoteEntryAdded(file.host_directory, file.HostName());
  }
  return failure;
}

void TextFiles::CloseChannel(int channel) {
  if (const FailureCode failure = CloseReturningCode(channel)) RaiseFailure(failure);
}

void TextFiles::DropChannel(int channel) {
  TextFile* file = Channel(channel);
  if (file == nullptr) return;
  // Unlike a close, this writes nothing out: buffered bytes are lost, and outside a batch a
  // replaced file keeps its old content.
  Discard(*file);
  FreeChannel(channel);
}

void TextFiles::CloseAll() {
  FailureCode first;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    const FailureCode failure = CloseReturningCode(channel);
    // The walk goes on after a failure: if channels 3 and 7 both fail, 7 is closed and freed too,
    // and the code of 3 is raised.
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
      // A batch's text appended in place goes with its failed step.
      if (file->mode == OpenMode::kWrite || file->ExtendsBatch() || WriteOutAndPutInPlace(*file)) {
        Discard(*file);
      }
    } catch (...) {
      // Nothing may escape the error path; the channel is given up.
    }
    FreeChannel(channel);
  }
}

void TextFiles::DeleteFiles(std::string_view name) {
  StandardName standard;
  std::string directory;
  if (!names_.FindSearchDirectory(name, &standard, &directory)) RaiseFailure(kFileNotFound);
  const std::vector<FileMatch> matches = names_.MatchingFiles(directory, standard, false);
  if (matches.empty()) RaiseFailure(kFileNotFound);
  // Every match is checked before the first is deleted.
  for (const auto& match : matches) {
    // Built and folded as OpenText builds an identity, so that the two can be compared.
    if (IsOpenElsewhere(UpperCase(directory + match.host_name))) RaiseFailure(kFileAlreadyOpen);
  }
  // A second pass, so an open file among the matches is reported even when a read-only one comes
  // before it.
  for (const auto& match : matches) {
    // The host's unlink goes by the rights on the directory, so a read-only file has to be refused
    // here.
    if (!match.stat.owner_writable) RaiseFailure(kPathFileAccessError);
  }
  for (const auto& match : matches) {
    // A failure here stops the deleting; matches already removed stay removed, and names_ has been
    // told of each.
    if (const HostError error = ErrorOf(host_.Unlink(directory + match.host_name))) {
      RaiseFailure(DeleteFailureCode(error));
    }
    names_.NoteEntryRemoved(directory, match.host_name);
  }
  // A removal changes the directory, which needs the next flush as much as a new name does.
  directories_.RecordWritten(directory);
}

void TextFiles::TakeBuffer(TextFile& file, std::size_t size) { file.buffer = buffers_.Take(size); }

void TextFiles::FreeChannel(int channel) {
  std::unique_ptr<TextFile>& file = channels_[static_cast<std::size_t>(channel)];
  buffers_.Give(file->buffer);
  // The record leaves open_files_ before it is given back, or a reused record would still count as
  // an open file. OpenText enters each record in both places, so the search finds it; erasing at
  // the end would be undefined.
  open_files_.erase(std::find(open_files_.begin(), open_files_.end(), file.get()));
  records_.Give(file);
}

void TextFiles::MakeWrittenDurable() {
  if (const FailureCode failure = batch_.FlushWritten()) RaiseFailure(failure);
}

// The channels' part in what a step learns of a file it reads and writes:
// a reach for its reads, how its lines end, where an append lands, and bytes
// in memory read as the file would be.

void TextFiles::OpenInMemory(std::string_view bytes, int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) RaiseFailure(kBadFileNameOrNumber);
  if (Channel(channel) != nullptr) RaiseFailure(kFileAlreadyOpen);
  std::unique_ptr<TextFile> file = records_.Take();
  file->mode = OpenMode::kRead;
  auto& read = BeginState<ReadState>(*file);
  // Read as a held file is: every byte is in the buffer.
  file->buffer.assign(bytes.begin(), bytes.end());
  file->fill = file->buffer.size();
  read.bytes_read = file->fill;
  open_files_.push_back(file.get());
  channels_[static_cast<std::size_t>(channel)] = std::move(file);
}

void TextFiles::SetReadReach(int channel, std::uint64_t reach) {
  ReadingChannel(channel).Read().reach = reach;
}

LineEnd TextFiles::LastLineEnd(int channel) { return ReadingChannel(channel).Read().line_end; }

AppendPoint TextFiles::AppendPointOf(int channel) {
  TextFile& file = WritingChannel(channel);
  assert(file.mode == OpenMode::kAppend);
  if (file.IsHeld()) {
    const HeldState& held = file.Held();
    return {static_cast<std::uint64_t>(held.append_start), held.overwritten_tail};
  }
  if (file.AppendsInPlace()) {
    const AppendState& append = file.Append();
    return {static_cast<std::uint64_t>(append.append_start), append.overwritten_tail};
  }
  // A new file: its text begins at the start, over nothing.
  return {};
}

}  // namespace vortane
