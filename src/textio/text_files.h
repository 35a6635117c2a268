#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "textio/file_names.h"

namespace vortane {

enum class OpenMode { kRead, kWrite, kAppend };

// The entries of one host directory by their upper-cased names.
using HostListing = std::multimap<std::string, std::string>;

// One open channel.
struct TextFile {
  int channel = 0;
  std::string full_name;  // standard form, drive and directory included
  std::string host_path;  // where the file lies on the host
  OpenMode mode = OpenMode::kRead;
  int descriptor = -1;
  // Bytes waiting to be written, or read ahead and not yet taken.
  std::vector<char> buffer;
  std::size_t fill = 0;
  std::size_t position = 0;
  long column = 0;
  bool at_end = false;
  // Write: the old content is still to be replaced; the rename of the
  // hidden file on close replaces it in one step.
  bool pending_cut = false;
  std::string temporary_path;  // Write: the hidden file renamed over the target on close
  long append_start = 0;       // Append: where the appended bytes begin
  // Identity of the file read, for the change test before deleting it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Bytes the host has delivered, read ahead included: the file's size once
  // its end was reached; less when the data ended at an end-of-file mark
  // before the last host read.
  std::uint64_t bytes_read = 0;

  std::string host_directory;  // resolved host directory, ends in "/"
  std::string identity;        // host path folded to upper case, for the "already open" test
  // Append: how to put the file back as it was when a write-out fails.
  long original_size = 0;
  std::string overwritten_tail;  // the old bytes from the append point to the end
  bool created = false;          // the file did not exist before this opening
  int failure_code = 0;          // a write-out failed: nothing more reaches the file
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
  bool AtEndOfData(int channel);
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

  // Puts every file written since the last call on stable storage: one
  // flush of the file system per directory written.
  void MakeWrittenDurable();

  // The open record of a channel, or nullptr.
  const TextFile* OpenFile(int channel) const;

 private:
  TextFile* Channel(int channel) const;
  TextFile& OpenChannel(int channel) const;
  TextFile& WritingChannel(int channel) const;
  // 0, or the working directory's host error for a relative name.
  int Standardize(std::string_view name, StandardName* standard);
  // The host directory of a name that is looked up, found or deleted; false
  // when it is not there. Other host failures are raised.
  bool FindSearchDirectory(std::string_view name, StandardName* standard, std::string* directory);
  struct FileMatch {
    std::string host_name;
    std::string visible_name;
    HostStat stat;
  };
  std::vector<FileMatch> MatchingFiles(const std::string& directory, const StandardName& standard,
                                       bool first_only);
  int ResolveDirectory(const StandardName& standard, std::string* directory);
  enum class EntryKind { kAny, kOrdinaryFile, kDirectory };
  // The entry of the kind asked for that the bare name finds, whatever case
  // the host spells it in; -ENOENT when there is none.
  int FindEntry(const std::string& directory, const std::string& bare_name, EntryKind kind,
                std::string* host_name, HostStat* stat);
  bool IsOpenElsewhere(const std::string& identity) const;
  void OpenForWriting(TextFile& file, bool exists, const HostStat& stat);
  void OpenForAppending(TextFile& file, bool exists, const HostStat& stat);
  void FindAppendPoint(TextFile& file);
  bool Refill(TextFile& file);
  bool HasData(TextFile& file);
  void Put(TextFile& file, std::string_view bytes);
  int WriteAll(int fd, const char* bytes, std::size_t count);
  int WriteOut(TextFile& file);
  void Discard(TextFile& file);
  void PutBackAppended(TextFile& file);
  int WriteOutAndClose(TextFile& file);
  int CloseReturningCode(int channel);
  void RecordWrittenDirectory(const std::string& directory);
  void TakeBuffer(TextFile& file, std::size_t size);
  void FreeChannel(int channel);
  int ListNames(const std::string& directory, const HostListing** names);
  void NoteEntryAdded(const std::string& directory, const std::string& host_name);
  void NoteEntryRemoved(const std::string& directory, const std::string& host_name);
  bool DirectoryStillThere(const StandardName& standard);

  HostFiles& host_;
  std::array<std::unique_ptr<TextFile>, 256> channels_;
  std::vector<std::string> written_directories_;
  std::string run_token_;
  // What the run has learnt of the host, so that each file step costs only
  // the calls on its own file: the working directory, the host spelling of
  // each directory named, and the entries of each directory listed (kept up
  // to date with the files the run itself adds and removes).
  std::string working_directory_;
  std::map<std::string, std::string> resolved_directories_;
  std::map<std::string, HostListing> listings_;
  long temporary_count_ = 0;
  std::vector<std::vector<char>> spare_buffers_;
};

}  // namespace vortane
