#include "textio/text_files.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "failure/failure.h"
#include "textio/values.h"

namespace vortane {
namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;
constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr std::size_t kWriteBufferSize = 512;
// A replacement's bytes reach only its hidden file until the close, so its
// buffer may be larger: most files then take one host write.
constexpr std::size_t kReplacementBufferSize = 64 * 1024;
constexpr long kAppendLookBack = 128;
constexpr std::size_t kLineLimit = 32767;
constexpr long kZoneWidth = 14;
constexpr char kEndOfFileMark = 26;
constexpr int kNewFilePermissions = 0666;
constexpr long kTemporaryAttempts = 1000;

bool IsHeldElsewhere(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EBUSY || error == ETXTBSY ||
         error == EROFS;
}

int OpenFailureCode(int error, OpenMode mode) {
  if (error == ENOTDIR) return kPathNotFound;
  if (error == ENOENT) return mode == OpenMode::kRead ? kFileNotFound : kPathNotFound;
  if (error == EACCES || error == EPERM || error == EISDIR) return kPathFileAccessError;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  if (error == EMFILE || error == ENFILE) return kTooManyFiles;
  if (error == ENAMETOOLONG) return kBadFileName;
  if (error == EIO) return kDeviceIoError;
  switch (mode) {
    case OpenMode::kRead:
      return kFileNotFound;
    case OpenMode::kWrite:
      return kTooManyFiles;  // no room for an entry, or cannot be created
    case OpenMode::kAppend:
      return (error == ENOSPC || error == EDQUOT) ? kTooManyFiles : kPathFileAccessError;
  }
  return kFileNotFound;
}

int WriteOutFailureCode(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return kDiskFull;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  if (error == EACCES || error == EPERM || error == EBADF) return kPathFileAccessError;
  return kDeviceIoError;
}

int RenameFailureCode(int error) {
  if (error == ENOENT || error == ENOTDIR) return kPathNotFound;
  if (error == EMLINK) return kDiskFull;
  if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) return kPathFileAccessError;
  return WriteOutFailureCode(error);
}

int ReadFailureCode(int error) {
  if (error == EISDIR) return kPathFileAccessError;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  return kDeviceIoError;
}

int DeleteFailureCode(int error) {
  if (error == EROFS) return kPermissionDenied;
  if (error == EIO) return kDeviceIoError;
  return kFileNotFound;
}

bool IsDirectoryMissing(int error) { return error == -ENOENT || error == -ENOTDIR; }

// A refusal met while finding a name, other than its not being there.
int SearchFailureCode(int error) {
  if (error == EACCES || error == EPERM) return kPathFileAccessError;
  // The host path (working directory and name) is too long: the name is at
  // fault, as when the file is opened, not the device.
  if (error == ENAMETOOLONG) return kBadFileName;
  if (IsHeldElsewhere(error)) return kPermissionDenied;
  if (error == EMFILE || error == ENFILE) return kTooManyFiles;
  return kDeviceIoError;
}

// A name counts as missing only when the host says that it, or its
// directory, is not there. A host that cannot tell raises the failure:
// taking the file for missing would let the run replace it (the counter
// starting again at 1 over older messages, an index file written anew over
// its lines).
void RaiseUnlessNotThere(int result) {
  if (result < 0 && !IsDirectoryMissing(result)) RaiseFailure(SearchFailureCode(-result));
}

bool HasWildcard(std::string_view part) {
  return part.find_first_of("*?") != std::string_view::npos;
}

// Host entries seen under the given upper-case name, other than the name
// itself, in a fixed order. The listing is keyed by the upper-cased names.
std::vector<std::string> CaseVariants(const HostListing& listing, const std::string& visible) {
  std::vector<std::string> variants;
  const auto [first, last] = listing.equal_range(visible);
  for (auto entry = first; entry != last; ++entry) {
    const std::string& name = entry->second;
    if (name != visible && VisibleName(name) == visible) variants.push_back(name);
  }
  std::sort(variants.begin(), variants.end());
  return variants;
}

void AppendToLine(std::string& line, const char* bytes, std::size_t count) {
  if (line.size() + count > kLineLimit) RaiseFailure(kIllegalFunctionCall);
  line.append(bytes, count);
}

// A token that keeps the hidden files of two runs in one directory apart.
std::string RunToken() {
  unsigned long token = 0;
  try {
    std::random_device source;
    token = source();
  } catch (...) {
    // No random source: the numbering and exclusive creation still hold.
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", token & 0xffffffffUL);
  return text;
}

bool EndsRun(char c) { return c == 0 || c == '\n' || c == '\r' || c == kEndOfFileMark; }

// The first byte that ends a run of plain line bytes. Every byte that matters
// to a line (0, LF, CR, the end-of-file mark) is below 32, so eight bytes at a
// time are tested for one below 32; the lowest flagged byte is exact.
const char* FindRunEnd(const char* begin, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* at = begin;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      const std::uint64_t below_space = (word - kOnes * 32) & ~word & kHighBits;
      if (below_space == 0) {
        at += 8;
        continue;
      }
      const char* candidate = at + std::countr_zero(below_space) / 8;
      if (EndsRun(*candidate)) return candidate;
      at = candidate + 1;
    }
  }
  return std::find_if(at, end, EndsRun);
}

}  // namespace

TextFiles::TextFiles(HostFiles& host) : host_(host), run_token_(RunToken()) {}

TextFiles::~TextFiles() { AbandonAll(); }

TextFile* TextFiles::Channel(int channel) const {
  if (channel < kFirstChannel || channel > kLastChannel) return nullptr;
  return channels_[static_cast<std::size_t>(channel)].get();
}

TextFile& TextFiles::OpenChannel(int channel) const {
  TextFile* file = Channel(channel);
  if (file == nullptr) RaiseFailure(kBadFileNameOrNumber);
  return *file;
}

TextFile& TextFiles::WritingChannel(int channel) const {
  TextFile& file = OpenChannel(channel);
  if (file.mode == OpenMode::kRead) RaiseFailure(kBadFileMode);
  return file;
}

const TextFile* TextFiles::OpenFile(int channel) const { return Channel(channel); }

int TextFiles::Standardize(std::string_view name, StandardName* standard) {
  if (!IsRelativeName(name)) {
    *standard = StandardizeName(name, "");
    return 0;
  }
  if (working_directory_.empty()) {
    if (const int error = host_.WorkingDirectory(&working_directory_); error < 0) {
      working_directory_.clear();
      *standard = StandardizeName(name, "/");  // the name's own failures come first
      return error;
    }
  }
  *standard = StandardizeName(name, working_directory_);
  return 0;
}

int TextFiles::ResolveDirectory(const StandardName& standard, std::string* directory) {
  if (standard.directory_parts.empty()) {
    *directory = standard.base_directory;
    return 0;
  }
  std::string key = standard.base_directory;
  for (const auto& part : standard.directory_parts) key += "\n" + part;
  if (const auto known = resolved_directories_.find(key); known != resolved_directories_.end()) {
    *directory = known->second;
    return 0;
  }
  std::string resolved = standard.base_directory;
  for (const auto& part : standard.directory_parts) {
    if (HasWildcard(part)) return -ENOENT;
    std::string host_name;
    HostStat stat;
    const int found = FindEntry(resolved, part, EntryKind::kDirectory, &host_name, &stat);
    if (found < 0) return found;
    resolved += host_name + "/";
  }
  resolved_directories_[key] = resolved;
  *directory = resolved;
  return 0;
}

int TextFiles::FindEntry(const std::string& directory, const std::string& bare_name, EntryKind kind,
                         std::string* host_name, HostStat* stat) {
  const auto wanted = [kind](const HostStat& found) {
    if (kind == EntryKind::kAny) return true;
    return kind == EntryKind::kDirectory ? found.is_directory : found.is_regular;
  };
  // The exact upper-case name first: a large directory is listed only when
  // the host spells the name in another case.
  const int exact = host_.Stat(directory + bare_name, stat);
  if (exact == 0 && wanted(*stat)) {
    *host_name = bare_name;
    return 0;
  }
  if (exact < 0 && !IsDirectoryMissing(exact)) return exact;
  const HostListing* names = nullptr;
  const int listed = ListNames(directory, &names);
  if (listed < 0) return listed;
  for (const auto& variant : CaseVariants(*names, bare_name)) {
    const int spelled = host_.Stat(directory + variant, stat);
    if (spelled < 0 && !IsDirectoryMissing(spelled)) return spelled;
    if (spelled == 0 && wanted(*stat)) {
      *host_name = variant;
      return 0;
    }
  }
  return -ENOENT;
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
  const int working_directory_error = Standardize(name, &standard);
  if (standard.has_wildcard) RaiseFailure(kBadFileName);
  if (Channel(channel) != nullptr) RaiseFailure(kFileAlreadyOpen);

  std::string directory = standard.host_directory;
  const int directory_error = working_directory_error < 0 ? working_directory_error
                                                          : ResolveDirectory(standard, &directory);
  const std::string identity = UpperCase(directory + standard.bare_name);
  for (const auto& other : channels_) {
    if (!other || other->identity != identity) continue;
    if (mode != OpenMode::kRead || other->mode != OpenMode::kRead) {
      RaiseFailure(kFileAlreadyOpen);
    }
  }
  if (directory_error < 0) {
    RaiseFailure(IsDirectoryMissing(directory_error) ? kPathNotFound
                                                     : OpenFailureCode(-directory_error, mode));
  }

  std::string host_name;
  HostStat stat;
  const int found = FindEntry(directory, standard.bare_name, EntryKind::kAny, &host_name, &stat);
  if (found < 0 && found != -ENOENT) RaiseFailure(OpenFailureCode(-found, mode));
  const bool exists = found == 0;
  if (exists && !stat.is_regular) RaiseFailure(kPathFileAccessError);

  auto file = std::make_unique<TextFile>();
  file->channel = channel;
  file->full_name = standard.text;
  file->host_path = directory + (exists ? host_name : standard.bare_name);
  file->mode = mode;
  file->host_directory = directory;
  file->identity = identity;

  switch (mode) {
    case OpenMode::kRead: {
      if (!exists) RaiseFailure(DirectoryStillThere(standard) ? kFileNotFound : kPathNotFound);
      const int fd = host_.Open(file->host_path, O_RDONLY, 0);
      if (fd < 0) RaiseFailure(OpenFailureCode(-fd, mode));
      file->descriptor = fd;
      file->device = stat.device;
      file->inode = stat.inode;
      TakeBuffer(*file, kReadBufferSize);
      break;
    }
    case OpenMode::kWrite:
      OpenForWriting(*file, exists, stat);
      break;
    case OpenMode::kAppend:
      OpenForAppending(*file, exists, stat);
      break;
  }
  channels_[static_cast<std::size_t>(channel)] = std::move(file);
}

void TextFiles::OpenForWriting(TextFile& file, bool exists, const HostStat& stat) {
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  int permissions = exists ? static_cast<int>(stat.permissions & 0777) : 0;
  if (permissions == 0) permissions = kNewFilePermissions;
  // The new content goes to a hidden file beside the old one; the close puts
  // it in place in one step, so the old file stays whole until then.
  for (long attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string temporary = file.host_directory + ".vortane-" + run_token_ + "-" +
                                  std::to_string(++temporary_count_) + ".tmp";
    const int fd = host_.Open(temporary, O_WRONLY | O_CREAT | O_EXCL, permissions);
    if (fd == -EEXIST) continue;
    if (fd < 0) RaiseFailure(OpenFailureCode(-fd, OpenMode::kWrite));
    file.descriptor = fd;
    file.temporary_path = temporary;
    file.pending_cut = exists;
    TakeBuffer(file, kReplacementBufferSize);
    RecordWrittenDirectory(file.host_directory);
    return;
  }
  RaiseFailure(kTooManyFiles);
}

void TextFiles::OpenForAppending(TextFile& file, bool exists, const HostStat& stat) {
  if (exists && !stat.owner_writable) RaiseFailure(kPathFileAccessError);
  const int fd = host_.Open(file.host_path, O_RDWR | O_CREAT, kNewFilePermissions);
  if (fd < 0) RaiseFailure(OpenFailureCode(-fd, OpenMode::kAppend));
  file.descriptor = fd;
  file.created = !exists;
  if (file.created) {
    NoteEntryAdded(file.host_directory, file.host_path.substr(file.host_directory.size()));
  }
  TakeBuffer(file, kWriteBufferSize);
  FindAppendPoint(file);
  RecordWrittenDirectory(file.host_directory);
}

// Appended text begins at the first end-of-file mark of the last 128 bytes,
// or at the end of the file.
void TextFiles::FindAppendPoint(TextFile& file) {
  auto fail = [&](long error) {
    host_.Close(file.descriptor);
    file.descriptor = -1;
    RaiseFailure(ReadFailureCode(static_cast<int>(-error)));
  };
  const long size = host_.Seek(file.descriptor, 0, SEEK_END);
  if (size < 0) fail(size);
  file.original_size = size;
  file.append_start = size;
  if (size == 0) return;
  const long start = std::max(0L, size - kAppendLookBack);
  if (const long at = host_.Seek(file.descriptor, start, SEEK_SET); at < 0) fail(at);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    const long count = host_.Read(file.descriptor, tail.data() + got, tail.size() - got);
    if (count < 0) fail(count);
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  tail.resize(got);
  const std::size_t mark = tail.find(kEndOfFileMark);
  if (mark != std::string::npos) {
    file.append_start = start + static_cast<long>(mark);
    file.overwritten_tail = tail.substr(mark);
  } else {
    file.append_start = start + static_cast<long>(got);
  }
  // Without a mark the read has left the file at the append point already.
  if (file.append_start == start + static_cast<long>(got)) return;
  if (const long at = host_.Seek(file.descriptor, file.append_start, SEEK_SET); at < 0) fail(at);
}

bool TextFiles::Refill(TextFile& file) {
  const long count = host_.Read(file.descriptor, file.buffer.data(), file.buffer.size());
  if (count < 0) RaiseFailure(ReadFailureCode(static_cast<int>(-count)));
  file.position = 0;
  file.fill = static_cast<std::size_t>(count);
  file.bytes_read += static_cast<std::uint64_t>(count);
  return count > 0;
}

// Whether a byte is left before the end of data; meeting the end sets the
// at-end flag, and an end-of-file mark stays unread.
bool TextFiles::HasData(TextFile& file) {
  if (file.at_end) return false;
  if (file.position == file.fill && !Refill(file)) {
    file.at_end = true;
    return false;
  }
  if (file.buffer[file.position] == kEndOfFileMark) {
    file.at_end = true;
    return false;
  }
  return true;
}

std::string TextFiles::ReadLine(int channel) {
  std::string line;
  ReadLineInto(channel, line);
  return line;
}

void TextFiles::ReadLineInto(int channel, std::string& line) {
  TextFile& file = OpenChannel(channel);
  if (file.mode != OpenMode::kRead) RaiseFailure(kInputPastEndOfFile);
  if (!HasData(file)) RaiseFailure(kInputPastEndOfFile);
  line.clear();
  while (HasData(file)) {
    const char* begin = file.buffer.data() + file.position;
    const char* end = file.buffer.data() + file.fill;
    const char* stop = FindRunEnd(begin, end);
    AppendToLine(line, begin, static_cast<std::size_t>(stop - begin));
    file.position += static_cast<std::size_t>(stop - begin);
    if (stop == end || *stop == kEndOfFileMark) continue;
    const char c = *stop;
    ++file.position;
    if (c == 0) continue;  // dropped
    // A line feed alone does not end a line, nor does a CR right after one.
    if (c == '\n' || (!line.empty() && line.back() == '\n')) {
      AppendToLine(line, &c, 1);
      continue;
    }
    // A CR ends the line and takes an LF right after it along.
    if (HasData(file) && file.buffer[file.position] == '\n') ++file.position;
    return;
  }
}

bool TextFiles::AtEndOfData(int channel) {
  TextFile& file = OpenChannel(channel);
  if (file.mode != OpenMode::kRead) RaiseFailure(kBadFileMode);
  return !HasData(file);
}

void TextFiles::Put(TextFile& file, std::string_view bytes) {
  if (file.failure_code != 0) RaiseFailure(file.failure_code);
  for (const char c : bytes) {
    if (c == '\r') {
      file.column = 0;
    } else if (static_cast<unsigned char>(c) >= 32) {
      ++file.column;
    }
  }
  while (!bytes.empty()) {
    const std::size_t room = file.buffer.size() - file.fill;
    const std::size_t count = std::min(room, bytes.size());
    std::copy_n(bytes.data(), count, file.buffer.data() + file.fill);
    file.fill += count;
    bytes.remove_prefix(count);
    if (file.fill == file.buffer.size()) {
      if (const int code = WriteOut(file)) {
        Discard(file);
        file.failure_code = code;
        RaiseFailure(code);
      }
    }
  }
}

// Writes all the bytes, a short write followed by the rest; gives the
// failure code, or 0.
int TextFiles::WriteAll(int fd, const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const long written = host_.Write(fd, bytes + done, count - done);
    if (written < 0) return WriteOutFailureCode(static_cast<int>(-written));
    if (written == 0) return kDiskFull;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

int TextFiles::WriteOut(TextFile& file) {
  const int code = WriteAll(file.descriptor, file.buffer.data(), file.fill);
  if (code == 0) file.fill = 0;
  return code;
}

// Drops what a failed or abandoned writing channel has done: a replacement's
// hidden file goes, an appended file is put back as it was.
void TextFiles::Discard(TextFile& file) {
  if (file.mode == OpenMode::kAppend) PutBackAppended(file);
  if (file.descriptor >= 0) host_.Close(file.descriptor);
  file.descriptor = -1;
  if (!file.temporary_path.empty()) host_.Unlink(file.temporary_path);
  file.temporary_path.clear();
  file.fill = 0;
}

void TextFiles::PutBackAppended(TextFile& file) {
  if (file.created) {
    host_.Unlink(file.host_path);
    NoteEntryRemoved(file.host_directory, file.host_path.substr(file.host_directory.size()));
    return;
  }
  int fd = file.descriptor;
  if (fd < 0) fd = host_.Open(file.host_path, O_WRONLY, 0);
  if (fd < 0) return;
  host_.Truncate(fd, file.original_size);
  if (!file.overwritten_tail.empty() && host_.Seek(fd, file.append_start, SEEK_SET) >= 0) {
    WriteAll(fd, file.overwritten_tail.data(), file.overwritten_tail.size());
  }
  if (fd != file.descriptor) host_.Close(fd);
}

void TextFiles::WriteLine(int channel, std::string_view text) {
  TextFile& file = WritingChannel(channel);
  Put(file, text);
  Put(file, "\r\n");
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

// Writes out what a writing channel still holds and closes the file; gives
// the failure code of either, or 0. A channel that failed before writes
// nothing more.
int TextFiles::WriteOutAndClose(TextFile& file) {
  const bool writing = file.mode != OpenMode::kRead;
  int code = 0;
  if (writing && file.failure_code == 0) code = WriteOut(file);
  if (file.descriptor >= 0) {
    const int closed = host_.Close(file.descriptor);
    file.descriptor = -1;
    if (code == 0 && closed < 0 && writing) code = WriteOutFailureCode(-closed);
  }
  return code;
}

// Closes a channel and frees it; gives the failure code of writing out,
// closing or putting a replacement in place, or 0.
int TextFiles::CloseReturningCode(int channel) {
  TextFile* file = Channel(channel);
  if (file == nullptr) return 0;
  int code = WriteOutAndClose(*file);
  if (code == 0 && file->failure_code == 0 && file->mode == OpenMode::kWrite) {
    const int renamed = host_.Rename(file->temporary_path, file->host_path);
    if (renamed < 0) {
      code = RenameFailureCode(-renamed);
    } else {
      file->temporary_path.clear();
      file->pending_cut = false;
      NoteEntryAdded(file->host_directory, file->host_path.substr(file->host_directory.size()));
    }
  }
  if (code != 0) Discard(*file);
  FreeChannel(channel);
  return code;
}

void TextFiles::CloseChannel(int channel) {
  if (const int code = CloseReturningCode(channel)) RaiseFailure(code);
}

void TextFiles::CloseAll() {
  int first_code = 0;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    const int code = CloseReturningCode(channel);
    if (first_code == 0) first_code = code;
  }
  if (first_code != 0) RaiseFailure(first_code);
}

void TextFiles::AbandonAll() noexcept {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    TextFile* file = Channel(channel);
    if (file == nullptr) continue;
    try {
      // A replacement is dropped; an appended file is put back only when
      // what it holds cannot be written out.
      if (file->mode == OpenMode::kWrite || WriteOutAndClose(*file) != 0) Discard(*file);
    } catch (...) {
      // Nothing may escape the error path; the channel is given up.
    }
    FreeChannel(channel);
  }
}

bool TextFiles::FindSearchDirectory(std::string_view name, StandardName* standard,
                                    std::string* directory) {
  int result = Standardize(name, standard);
  if (result == 0) result = ResolveDirectory(*standard, directory);
  RaiseUnlessNotThere(result);
  return result == 0;
}

// The ordinary files of the directory that the bare name matches, in name
// order; with first_only the search stops at the first. A name without
// wildcards matches only itself, in any case the host spells it.
std::vector<TextFiles::FileMatch> TextFiles::MatchingFiles(const std::string& directory,
                                                           const StandardName& standard,
                                                           bool first_only) {
  std::vector<FileMatch> matches;
  if (!standard.has_wildcard) {
    FileMatch match{{}, standard.bare_name, {}};
    const int found = FindEntry(directory, standard.bare_name, EntryKind::kOrdinaryFile,
                                &match.host_name, &match.stat);
    RaiseUnlessNotThere(found);
    if (found == 0) matches.push_back(std::move(match));
    return matches;
  }
  std::vector<std::string> names;
  const int listed = host_.ListDirectory(directory, &names);
  RaiseUnlessNotThere(listed);
  if (listed < 0) return matches;
  std::sort(names.begin(), names.end());
  for (auto& host_name : names) {
    std::string visible = VisibleName(host_name);
    if (visible.empty() || !MatchesPattern(standard.bare_name, visible)) continue;
    HostStat stat;
    const int found = host_.Stat(directory + host_name, &stat);
    RaiseUnlessNotThere(found);
    if (found != 0 || !stat.is_regular) continue;
    matches.push_back({std::move(host_name), std::move(visible), stat});
    if (first_only) break;
  }
  return matches;
}

std::string TextFiles::LookUpName(std::string_view name) {
  StandardName standard;
  std::string directory;
  if (!FindSearchDirectory(name, &standard, &directory)) return std::string();
  std::vector<FileMatch> matches = MatchingFiles(directory, standard, true);
  return matches.empty() ? std::string() : std::move(matches.front().visible_name);
}

bool TextFiles::FileIdentity(std::string_view name, HostStat* stat) {
  StandardName standard;
  std::string directory;
  if (!FindSearchDirectory(name, &standard, &directory) || standard.has_wildcard) return false;
  const std::vector<FileMatch> matches = MatchingFiles(directory, standard, true);
  if (matches.empty()) return false;
  *stat = matches.front().stat;
  return true;
}

bool TextFiles::FileExists(std::string_view name, std::string_view bare_name) {
  return LookUpName(name) == bare_name;
}

void TextFiles::DeleteFiles(std::string_view name) {
  StandardName standard;
  std::string directory;
  if (!FindSearchDirectory(name, &standard, &directory)) RaiseFailure(kFileNotFound);
  const std::vector<FileMatch> matches = MatchingFiles(directory, standard, false);
  if (matches.empty()) RaiseFailure(kFileNotFound);
  // Every match is checked before the first is deleted.
  for (const auto& match : matches) {
    if (IsOpenElsewhere(UpperCase(directory + match.host_name))) RaiseFailure(kFileAlreadyOpen);
  }
  for (const auto& match : matches) {
    if (!match.stat.owner_writable) RaiseFailure(kPathFileAccessError);
  }
  for (const auto& match : matches) {
    const int removed = host_.Unlink(directory + match.host_name);
    if (removed < 0) RaiseFailure(DeleteFailureCode(-removed));
    NoteEntryRemoved(directory, match.host_name);
  }
}

// A directory's entries, listed once per run.
int TextFiles::ListNames(const std::string& directory, const HostListing** names) {
  auto known = listings_.find(directory);
  if (known == listings_.end()) {
    std::vector<std::string> listed;
    const int result = host_.ListDirectory(directory, &listed);
    if (result < 0) return result;
    HostListing listing;
    for (auto& name : listed) listing.emplace(UpperCase(name), std::move(name));
    known = listings_.emplace(directory, std::move(listing)).first;
  }
  *names = &known->second;
  return 0;
}

void TextFiles::NoteEntryAdded(const std::string& directory, const std::string& host_name) {
  const auto known = listings_.find(directory);
  if (known == listings_.end()) return;
  HostListing& listing = known->second;
  const std::string folded = UpperCase(host_name);
  const auto [first, last] = listing.equal_range(folded);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == host_name) return;
  }
  listing.emplace(folded, host_name);
}

void TextFiles::NoteEntryRemoved(const std::string& directory, const std::string& host_name) {
  const auto known = listings_.find(directory);
  if (known == listings_.end()) return;
  HostListing& listing = known->second;
  const auto [first, last] = listing.equal_range(UpperCase(host_name));
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == host_name) {
      listing.erase(entry);
      return;
    }
  }
}

// Asks the host again whether the directory of a name is there; a directory
// known from earlier may have gone since.
bool TextFiles::DirectoryStillThere(const StandardName& standard) {
  resolved_directories_.clear();
  listings_.clear();
  std::string directory;
  return ResolveDirectory(standard, &directory) == 0;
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
  if (!file->buffer.empty()) spare_buffers_.push_back(std::move(file->buffer));
  file.reset();
}

void TextFiles::RecordWrittenDirectory(const std::string& directory) {
  if (std::find(written_directories_.begin(), written_directories_.end(), directory) ==
      written_directories_.end()) {
    written_directories_.push_back(directory);
  }
}

void TextFiles::MakeWrittenDurable() {
  while (!written_directories_.empty()) {
    const std::string& directory = written_directories_.back();
    const int fd = host_.Open(directory, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) {
      RaiseFailure(IsDirectoryMissing(fd) ? kPathNotFound : WriteOutFailureCode(-fd));
    }
    const int synced = host_.SyncFileSystem(fd);
    host_.Close(fd);
    if (synced < 0) RaiseFailure(WriteOutFailureCode(-synced));
    written_directories_.pop_back();
  }
}

}  // namespace vortane
