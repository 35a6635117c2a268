#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "textio/append_file.h"
#include "textio/durable_directories.h"
#include "textio/file_batch.h"
#include "textio/host_names.h"
#include "textio/journal.h"
#include "textio/open_mode.h"
#include "textio/own_names.h"
#include "textio/replacement_file.h"

namespace vortane {

struct TextFile;

// Which file a read channel read, for telling later whether it is still
// that file: its host identity and the size it had as far as it was read.
struct ReadFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

// The channels 1..255 and every file operation of the program. Failures are
// raised with their failure codes; nothing is returned as an error.
class TextFiles {
 public:
  explicit TextFiles(HostFiles& host);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  void OpenText(std::string_view name, int channel, OpenMode mode);
  std::string ReadLine(int channel);
  // ReadLine into a text the caller keeps, so that its room is reused.
  void ReadLineInto(int channel, std::string& line);
  // ReadLineInto for a file whose lines may be of any length: the bytes of a
  // line past the longest text are dropped, not raised.
  void ReadCutLineInto(int channel, std::string& line);
  bool AtEndOfData(int channel);
  // Of a reading channel: where the cut of the last line read began (the
  // offset of its first byte dropped); empty when it was taken whole.
  std::optional<std::uint64_t> LineCutAt(int channel);
  // Whether its data ended at an end-of-file mark, which stands at
  // ConsumedBytes.
  bool EndedAtMark(int channel);
  // Of a reading channel: the bytes its reads have taken so far (where the
  // next line begins), and a digest of them.
  std::uint64_t ConsumedBytes(int channel);
  std::uint64_t ConsumedDigest(int channel);
  void WriteLine(int channel, std::string_view text);
  void WriteText(int channel, std::string_view text);
  void WriteZoned(int channel, std::string_view text);
  void CloseChannel(int channel);
  void CloseAll();
  // The error path: files being replaced are dropped (their temporary files
  // removed, the old file left as it was); files open for appending are
  // written out and closed, or put back as they were when that fails;
  // files open for reading are closed. Never raises.
  void AbandonAll() noexcept;

  // Bare stored name of the first ordinary file matching the name, or "".
  std::string LookUpName(std::string_view name);
  // The existence test: the look-up gives back exactly the expected bare name.
  bool FileExists(std::string_view name, std::string_view bare_name);
  // The host's record of the ordinary file the name finds (no wildcards),
  // for telling whether it is still the file that was read; false when there
  // is none.
  bool FileIdentity(std::string_view name, HostStat* stat);
  void DeleteFiles(std::string_view name);
  // The digest of length bytes from the offset of the ordinary file the name
  // finds (no wildcards); empty when there is none or it is shorter.
  std::optional<std::uint64_t> DigestOfBytes(std::string_view name, std::uint64_t offset,
                                             std::uint64_t length);
  // Those bytes themselves.
  std::optional<std::string> BytesOf(std::string_view name, std::uint64_t offset,
                                     std::uint64_t length);

  // Puts every file written since the last call on stable storage: one
  // flush per file system of the directories written.
  void MakeWrittenDurable();
  // After MakeWrittenDurable: the journal learns that the batches put in
  // place are durable, so that no later run looks at them again.
  void NoteBatchesDurable();

  // The journal of the capture file being filed: it takes the batches' lines
  // and makes an append in place one that a later run can put back. Its
  // directory is the station directory; a message directory is named to it
  // as the setup file names it (false when it cannot be found).
  void UseJournal(JournalFile* journal);
  bool NameDirectory(std::string_view directory_name);
  // The host directory of a directory name ("" the current one); false when
  // it is not there or not a name. Other host failures are raised.
  bool HostDirectoryOf(std::string_view directory_name, std::string* directory);

  // The group commit (FileBatch). While a batch is open, a file written, or
  // appended to, is held when it is closed: reads, look-ups and later
  // openings of its name see the held bytes, and the host sees nothing until
  // the batch commits. Outside a batch, a replacement is flushed before it is
  // renamed.
  void OpenBatch();
  bool BatchOpen() const { return batch_.IsOpen(); }
  // The bytes of the held files that are only in memory.
  std::size_t BatchMemoryBytes() { return batch_.Held().MemoryBytes(); }
  // A journal line that commits with the batch.
  void HoldJournalLine(std::string_view line) { batch_.HoldLine(line); }
  void CommitBatch();
  bool BatchGoingForward() const { return batch_.GoingForward(); }
  void FinishBatchRenames();
  void DropBatch() noexcept;
  void CloseBatch() noexcept;
  // The file whose writing a failed batch step raised for, or "".
  const std::string& FailedFileName() const { return batch_.FailedFileName(); }

  bool IsOpen(int channel) const;
  // The identity of the file a read channel has read up to its end of data.
  // Its size is what the host had delivered when the reads ran out; when
  // read-ahead bytes are left untaken, an end-of-file mark ended the data,
  // and the size is the host's, since the bytes after the mark are never
  // read. Empty when the channel is not open for reading, or when the file
  // has gone since.
  std::optional<ReadFileIdentity> ReadIdentity(int channel);

 private:
  bool ReadBytesOf(std::string_view name, std::uint64_t offset, std::uint64_t length,
                   const std::function<void(std::string_view)>& take);
  TextFile* Channel(int channel);
  TextFile& OpenChannel(int channel);
  TextFile& ReadingChannel(int channel);
  TextFile& WritingChannel(int channel);
  bool IsOpenElsewhere(const std::string& identity) const;
  void OpenForReading(TextFile& file, const StandardName& standard, bool exists,
                      const HostStat& stat, const HeldFile* held);
  void OpenHeldAppend(TextFile& file, bool exists, const HostStat& stat, const HeldFile* held);
  [[nodiscard]] FailureCode HoldClosedFile(TextFile& file);
  const HeldFile* HeldFileOf(const std::string& directory, const std::string& bare_name);
  void OpenForWriting(TextFile& file, bool exists, const HostStat& stat);
  void OpenForAppending(TextFile& file, bool exists, const HostStat& stat);
  void Put(TextFile& file, std::string_view bytes, bool keep_column = true);
  void Discard(TextFile& file);
  [[nodiscard]] FailureCode WriteOutAndClose(TextFile& file);
  [[nodiscard]] FailureCode WriteOutAndPutInPlace(TextFile& file);
  [[nodiscard]] FailureCode CloseReturningCode(int channel);
  std::optional<AppendRecord> AppendJournal(const TextFile& file);
  void TakeBuffer(TextFile& file, std::size_t size);
  void FreeChannel(int channel);

  HostFiles& host_;
  HostNames names_;
  HiddenNames hidden_;
  DurableDirectories directories_;
  FileBatch batch_;
  JournalFile* journal_ = nullptr;
  std::array<std::unique_ptr<TextFile>, 256> channels_;
  std::vector<std::vector<char>> spare_buffers_;
};

}  // namespace vortane
