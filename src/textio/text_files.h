#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "textio/held_files.h"
#include "textio/host_names.h"
#include "textio/open_mode.h"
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

  // Clears what ended runs left in the directory (a directory name that ends
  // in a separator, or "" for the current one): hidden files that no live
  // run holds are removed, and torn appends put back. Finding and listing the
  // directory fail as a look-up does; a file that cannot be cleared is left.
  void ClearLeftovers(std::string_view directory_name);

  // Puts every file written since the last call on stable storage: one
  // flush per file system of the directories written.
  void MakeWrittenDurable();
  // Removes the notes of the batches whose renames a flush has made durable.
  void RemoveFinishedNotes();
  bool HasNotesToFinish() const { return !done_notes_.empty() || !finished_notes_.empty(); }

  // The group commit. While a batch is open, a file written, or appended to,
  // is held when it is closed: reads, look-ups and later openings of its name
  // see the held bytes, and the host sees nothing until the batch is put in
  // place. Outside a batch, a replacement is flushed before it is renamed.
  void OpenBatch();
  bool BatchOpen() const { return batch_open_; }
  // The bytes of the held files that are only in memory.
  std::size_t BatchMemoryBytes() const { return held_.MemoryBytes(); }
  // The commit of a batch, in four steps: WriteBatch writes the hidden file
  // of every held file and, when the batch is more than one step, the note
  // of it in the directory of the record, with the bytes the record gets at
  // the offset; MakeBatchDurable flushes; the caller writes the record's
  // bytes; PutBatchInPlace gives every held file its name. A failure before
  // the renames drops the batch; from their start it only goes forward, and
  // what fails then is finished by the next run from the note.
  void WriteBatch(const std::string& record_path, std::uint64_t record_offset,
                  std::string_view record_bytes);
  void MakeBatchDurable();
  void PutBatchInPlace();
  // The batch is left as it stands, hidden files and note, for the next run
  // to finish.
  void KeepBatchForNextRun() { batch_kept_ = true; }
  // Drops what the batch holds, hidden files and note, unless it is being put
  // in place.
  void DropBatch() noexcept;
  // Ends holding; what is still held is dropped.
  void CloseBatch() noexcept;
  // Whether the batch's renames have begun: it can then only be finished.
  bool BatchGoingForward() const { return batch_going_forward_ && !batch_kept_; }
  // The file whose writing a failed batch step raised for, or "".
  const std::string& FailedFileName() const { return failed_file_name_; }

  bool IsOpen(int channel) const;
  // The identity of the file a read channel has read up to its end of data.
  // Its size is what the host had delivered when the reads ran out; when
  // read-ahead bytes are left untaken, an end-of-file mark ended the data,
  // and the size is the host's, since the bytes after the mark are never
  // read. Empty when the channel is not open for reading, or when the file
  // has gone since.
  std::optional<ReadFileIdentity> ReadIdentity(int channel);

 private:
  TextFile* Channel(int channel);
  TextFile& OpenChannel(int channel);
  TextFile& ReadingChannel(int channel);
  TextFile& WritingChannel(int channel);
  bool IsOpenElsewhere(const std::string& identity) const;
  void OpenForReading(TextFile& file, const StandardName& standard, bool exists,
                      const HostStat& stat, const HeldFile* held);
  void OpenHeldAppend(TextFile& file, bool exists, const HostStat& stat, const HeldFile* held);
  [[nodiscard]] FailureCode HoldClosedFile(TextFile& file);
  [[nodiscard]] FailureCode WriteCommitNote(const CommitNote& note, const std::string& directory);
  void ForgetBatch() noexcept;
  const HeldFile* HeldFileOf(const std::string& directory, const std::string& bare_name);
  void OpenForWriting(TextFile& file, bool exists, const HostStat& stat);
  void OpenForAppending(TextFile& file, bool exists, const HostStat& stat);
  void Put(TextFile& file, std::string_view bytes, bool keep_column = true);
  void Discard(TextFile& file);
  [[nodiscard]] FailureCode WriteOutAndClose(TextFile& file);
  [[nodiscard]] FailureCode WriteOutAndPutInPlace(TextFile& file);
  [[nodiscard]] FailureCode CloseReturningCode(int channel);
  void RecordWrittenDirectory(const std::string& directory);
  void TakeBuffer(TextFile& file, std::size_t size);
  void FreeChannel(int channel);

  HostFiles& host_;
  HostNames names_;
  HiddenNames hidden_names_;
  std::array<std::unique_ptr<TextFile>, 256> channels_;
  std::vector<std::string> written_directories_;
  std::vector<std::vector<char>> spare_buffers_;
  std::set<std::string> settled_directories_;  // cleared of what ended runs left
  HeldFiles held_;
  bool batch_open_ = false;
  bool batch_going_forward_ = false;
  bool batch_kept_ = false;  // left whole to the next run
  std::size_t renamed_ = 0;  // held files of the batch that have their names
  long batch_count_ = 0;
  std::string commit_note_path_;             // of the batch being committed
  std::vector<std::string> done_notes_;      // of batches renamed since the last flush
  std::vector<std::string> finished_notes_;  // of batches whose renames are durable
  std::string failed_file_name_;
};

}  // namespace vortane
