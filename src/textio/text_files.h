#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_mode.h"
#include "platform/host_files.h"
#include "store/durable_directories.h"
#include "store/file_batch.h"
#include "store/journal.h"
#include "store/own_names.h"
#include "textio/buffer_pool.h"
#include "textio/channel_append.h"
#include "textio/host_names.h"
#include "textio/line_reader.h"
#include "textio/name_queries.h"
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

// Where a channel appends, and the old bytes there.
struct AppendPoint {
  std::uint64_t offset = 0;
  std::string_view old_bytes;
};

// The channels 1..255: opening, reading, writing and closing files on them,
// and deleting files. Failures are raised with their failure codes; nothing
// is returned as an error.
class TextFiles {
 public:
  explicit TextFiles(HostFiles& host);
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  void OpenText(std::string_view name, int channel, OpenMode mode);
  // Opens a file for appending whose text, in an open batch, is written in
  // place as it comes rather than held: the batch commits it, or puts the
  // file back as it was. Outside a batch, or where the batch cannot, it
  // opens as OpenText does.
  void OpenTextInPlace(std::string_view name, int channel);
  // Opens a channel for reading bytes in memory: they read as a file that
  // holds them would. The channel names no file.
  void OpenInMemory(std::string_view bytes, int channel);
  // Reads on the channel take no line that does not end before the offset:
  // such a line is longer than any text, and fails with 5.
  void SetReadReach(int channel, std::uint64_t reach);
  std::string ReadLine(int channel);
  // ReadLine into a text the caller keeps, so that its room is reused.
  void ReadLineInto(int channel, std::string& line);
  // The next line of a file whose lines may be of any length: the bytes of
  // a line past the longest text are dropped, not raised. Its text holds
  // until the channel is read on.
  FileLine ReadCutLine(int channel);
  // ReadCutLine on, up to the end of data or a line that begins with the
  // prefix, which is read too.
  SkippedLines SkipLinesTo(int channel, std::string_view prefix);
  bool AtEndOfData(int channel);
  // Whether its data ended at an end-of-file mark, which stands at
  // ConsumedBytes.
  bool EndedAtMark(int channel);
  // How the last line read on the channel ended.
  LineEnd LastLineEnd(int channel);
  // Of a reading channel: the bytes its reads have taken so far (where the
  // next line begins), and a digest of them.
  std::uint64_t ConsumedBytes(int channel);
  std::uint64_t ConsumedDigest(int channel);
  void WriteLine(int channel, std::string_view text);
  void WriteText(int channel, std::string_view text);
  void WriteZoned(int channel, std::string_view text);
  // Of a channel open for appending: where the appended text begins, and the
  // old bytes from there to the end, which it is written over. They hold
  // while the channel is open.
  AppendPoint AppendPointOf(int channel);
  void CloseChannel(int channel);
  // Gives up what a writing channel has written since it was opened and
  // frees it: the file stays as it was.
  void DropChannel(int channel);
  void CloseAll();
  // The error path: files being replaced are dropped (their temporary files
  // removed, the old file left as it was); files open for appending are
  // written out and closed, or put back as they were when that fails;
  // files open for reading are closed. Never raises.
  void AbandonAll() noexcept;

  // Deletes every ordinary file the name matches; none of them may be open.
  void DeleteFiles(std::string_view name);
  // Puts every file written since the last call on stable storage: one
  // flush per file system of the directories written.
  void MakeWrittenDurable();
  // Whether a channel is open for writing or appending, or a batch is open:
  // work the run must still finish or give up before the channels go.
  bool HoldsWork() const;

  // The group commit: while a batch is open, a file written or appended to
  // is held when it is closed. Outside a batch, a replacement is flushed
  // before it is renamed.
  FileBatch& Batch() { return batch_; }
  // What names find, held files included.
  NameQueries& Names() { return queries_; }

  bool IsOpen(int channel) const;
  // The identity of the file a read channel has read up to its end of data.
  // Its size is what the host had delivered when the reads ran out; when
  // read-ahead bytes are left untaken, an end-of-file mark ended the data,
  // and the size is the host's, since the bytes after the mark are never
  // read. Empty when the channel is not open for reading, or when the file
  // has gone since.
  std::optional<ReadFileIdentity> ReadIdentity(int channel);

 private:
  static constexpr int kFirstChannel = 1;
  static constexpr int kLastChannel = 255;

  TextFile* Channel(int channel);
  TextFile& OpenChannel(int channel);
  TextFile& ReadingChannel(int channel);
  TextFile& WritingChannel(int channel);
  bool IsOpenElsewhere(const std::string& identity) const;
  void RefuseSecondOpening(const std::string& identity, OpenMode mode) const;
  void Open(std::string_view name, int channel, OpenMode mode, bool in_place);
  void OpenForReading(TextFile& file, const StandardName& standard, bool exists,
                      const HostStat& stat, const HeldFile* held);
  void OpenForWriting(TextFile& file, bool exists, const HostStat& stat);
  void OpenForAppending(TextFile& file, bool exists, const HostStat& stat);
  void Put(TextFile& file, std::string_view bytes, bool keep_column = true);
  void Discard(TextFile& file);
  [[nodiscard]] FailureCode WriteOutAndClose(TextFile& file);
  [[nodiscard]] FailureCode WriteOutAndPutInPlace(TextFile& file);
  [[nodiscard]] FailureCode CloseReturningCode(int channel);
  void TakeBuffer(TextFile& file, std::size_t size);
  void FreeChannel(int channel);

  HostFiles& host_;
  HostNames names_;
  HiddenNames hidden_;
  DurableDirectories directories_;
  FileBatch batch_;
  NameQueries queries_;
  std::array<std::unique_ptr<TextFile>, 256> channels_;
  std::vector<TextFile*> open_files_;  // of channels_, in the order opened
  TextFilePool records_;
  // The texts an opening works out, kept from one to the next.
  struct Opening {
    std::string host_name;
  } opening_;
  BufferPool buffers_;
};

}  // namespace vortane
