#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_failure_codes.h"
#include "platform/host_files.h"
#include "store/own_file.h"

namespace vortane {

// The fields of a journal line: words separated by single spaces, numbers
// in decimal or hex, texts in hex so that no byte from the radio can end a
// line or split its fields.

// Room made at once at the end of a line, at most so many bytes, into which
// fields are written with tables: no field grows the line by itself. Done
// cuts the line to what was written; nothing else may change the line while
// the room is open.
class LineRoom {
 public:
  LineRoom(std::string& line, std::size_t most);
  LineRoom(const LineRoom&) = delete;
  LineRoom& operator=(const LineRoom&) = delete;

  void Text(std::string_view text);
  void Byte(char byte);
  // Each byte as two lower-case hex digits.
  void Hex(std::string_view bytes);
  // A space, then the text in hex, or a dash when it is empty.
  void HexField(std::string_view text);
  // The value in exactly that many hex digits.
  void HexDigits(std::uint64_t value, int digits);
  // The value in decimal, led by zeros to at least that many digits (at
  // most 20), in room for 20.
  void Decimal(std::uint64_t value, int least_digits = 1);
  // Ends a journal line whose payload began at that offset of the line: a
  // space, the check of the payload, the line end; 18 bytes of the room.
  void EndJournalLine(std::size_t payload_start);
  void Done();

 private:
  char* Take(std::size_t count);

  std::string& line_;
  char* at_;
  char* end_;
};

// A text's bytes in hex, and the room that takes: a space and a dash, or a
// space and two digits a byte.
inline std::size_t HexFieldRoom(std::string_view text) { return 2 + 2 * text.size(); }
inline constexpr std::size_t kDecimalRoom = 20;
inline constexpr std::size_t kLineEndRoom = 18;

void AppendHex(std::string& line, std::string_view bytes);
// The value in exactly that many hex digits.
void AppendHexDigits(std::string& line, std::uint64_t value, int digits);
// A digest as a field: a space, then its sixteen hex digits.
void AppendDigestField(std::string& line, std::uint64_t digest);

std::optional<std::string> FromHex(std::string_view hex);
std::vector<std::string_view> FieldsOf(std::string_view payload);

template <typename Number>
std::optional<Number> NumberOf(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// One line of the journal: the payload, then a check of it.
std::string JournalLine(std::string_view payload);
// Makes the payload that the lines hold from the start given on a journal
// line, written in place: the check and the line end follow it.
void EndJournalLine(std::string& lines, std::size_t payload_start);
// The payload of a whole, checked line (without its line end); empty when
// the line is torn or damaged.
std::optional<std::string_view> PayloadOf(std::string_view line);

// The journal of a capture file: the one thing on disk that tells a later
// run what to do. It is only appended to, each line checked, and a later run
// trusts only whole, checked lines:
//   begin ... commit <n>   a batch: the progress lines of its messages and
//                          the renames that put its hidden copies in place
//   rename <dir> <copy> <name> <size> <digest>
//                          one of them; <dir> is "" for the station directory
//                          or a message directory as HALDREN.CFG names it
//   exchange <dir> <copy> <name> <size> <digest>
//                          one that swaps the copy with the file it replaces,
//                          so that the old file's inode is written again as
//                          a later copy; done once the name holds the text
//   done                   every batch before it is in place and durable
//   append <dir> <name> ...  an append in place is being written, with what
//   appended               puts the file back; and that it is whole
//   extend <dir> <name> ...  a batch's text is being appended in place, with
//                          what puts the file back
//   extended <size> <digest>
//                          in the batch that commits that text: the file's
//                          size, and the digest of its bytes from the append
//                          point on
//   unextended             the text of the last extend was put back
//   run <token>            the hidden copies of that token in the message
//                          directories are this station's; a message
//                          directory another station shares holds others
// Every other line is a progress line, which the run's own layer reads.
// Files are named only by a directory of the station and a bare name.

struct JournalRename {
  std::string directory;
  std::string copy_name;
  std::string target_name;
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  bool exchange = false;  // swapped with the old file rather than renamed over it
};

struct JournalAppend {
  std::string directory;
  std::string name;
  std::uint64_t original_size = 0;
  std::uint64_t append_start = 0;
  std::uint64_t length = 0;
  std::uint64_t digest = 0;       // of the appended bytes
  std::uint64_t lead_length = 0;  // the bytes before the append point that
  std::uint64_t lead_digest = 0;  // tell the file from another
  std::string tail;               // the old bytes from the append point on
};

struct JournalBatch {
  std::uint64_t start = 0;  // where its begin line lies
  std::vector<JournalRename> renames;
  // The text the batch appended in place, when it did: the append as its
  // extend line gives it, with the text's length and digest from the batch.
  std::optional<JournalAppend> extend;
};

struct JournalContents {
  // Progress lines, of committed batches and outside them, in order.
  std::vector<std::string> progress;
  // The batches not yet known to be in place, the last at the back; at most
  // the last two, since a batch is begun only after the one before it has
  // been flushed.
  std::vector<JournalBatch> open_batches;
  std::optional<JournalAppend> open_append;
  // An extend that no committed batch took: its length and digest are not
  // known.
  std::optional<JournalAppend> open_extend;
  std::vector<std::string> run_tokens;
  std::uint64_t good_length = 0;  // of the whole lines a run may build on
  std::uint64_t size = 0;         // of the bytes read
};

// The lines of a batch and of the marks, as a run writes them.
std::string BatchLines(const std::string& progress_lines, const std::vector<JournalRename>& renames,
                       std::string_view extended_line = {});
std::string DoneLine();
std::string RunLine(const std::string& token);
std::string AppendBeginsLine(const JournalAppend& append);
std::string AppendEndsLine();
// The append's fields but the text's length and digest, which are not known
// yet.
std::string ExtendBeginsLine(const JournalAppend& append);
// In the batch that commits an extend's text: the file's new size and the
// digest of its bytes from the append point to there.
std::string ExtendedLine(std::uint64_t new_size, std::uint64_t digest);
std::string UnextendedLine();

// Reads the whole, checked lines of a journal as its pieces come, each
// following the one before; an empty piece is its end. Reading stops at the
// first line that is not whole and checked, or is longer than any a run
// writes, so that what follows it is never asked for.
JournalContents ReadJournal(const std::function<std::string_view()>& next_piece);
// The same of a journal's bytes given whole.
JournalContents ReadJournal(std::string_view bytes);

// Whether a journal's bytes could be one this program wrote: a bare file
// name of the station, no separators, no parent.
bool IsStationFileName(std::string_view host_name);

// Why a journal, or a file it names, is not obeyed.
enum class JournalRefusal { kNone, kNotRegular, kTooLarge, kAnotherUser, kAnotherName };

// Whether the run may trust a file by the host's record of its open
// descriptor: only one of the run's user's own, with no other name, which
// nobody else could have written or can write through another name.
JournalRefusal TrustOf(const HostStat& stat, std::uint32_t run_user);

// The largest journal the runs on a capture file of this size write, whose
// renames name a message directory of a name that long: a few hundred bytes
// per message, and a message takes a few dozen of the capture.
std::uint64_t LargestJournal(std::uint64_t capture_size, std::size_t directory_length);

// The journal file of one capture file. A write whose outcome it cannot
// know (an append, a cut or a flush that failed) breaks it for the rest of
// the run: every later append fails as that write did, and the next run
// judges what it holds. Cutting back the run's own lines is still tried.
class JournalFile {
 public:
  explicit JournalFile(HostFiles& host) : host_(host) {}
  ~JournalFile() { Close(); }
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens and reads the journal at the host path, never following a link,
  // never blocking, never reading more than largest bytes, and never one the
  // run may not trust; one that is not there reads as empty and is made by
  // the first append. Host failures are raised.
  [[nodiscard]] JournalRefusal Open(const std::string& host_path, std::uint64_t largest,
                                    JournalContents* contents);
  // Appends the lines with one host write, after cutting off a torn tail.
  [[nodiscard]] FailureCode AppendLines(std::string_view lines);
  // AppendLines as a step of its own, which fails with the failure.
  void Append(std::string_view lines);
  // Cuts the journal back to a length it had.
  [[nodiscard]] FailureCode CutBackTo(std::uint64_t length);
  void CutBack(std::uint64_t length);
  std::uint64_t Length() const { return good_length_; }
  // Whether lines were appended since the last flush.
  bool Unflushed() const { return unflushed_; }
  // Whether the journal's name is on stable storage: not yet for a journal
  // this run made, until its file system is flushed.
  bool NameDurable() const { return name_durable_; }
  // After a flush of the journal's file system.
  void NoteFlushed() {
    unflushed_ = false;
    name_durable_ = true;
  }
  // A flush of the journal's directory failed while it held lines not yet
  // on stable storage.
  void NoteFlushFailed(FailureCode failure);
  // The failure that broke the journal, or none.
  FailureCode BrokenBy() const { return broken_by_; }
  // Puts the journal, as written so far, on stable storage: the file alone,
  // or its file system, which a journal made in this run needs for its name.
  [[nodiscard]] FailureCode Flush();
  [[nodiscard]] FailureCode FlushFileSystem();
  void Remove();
  void Close() noexcept;
  bool IsOpen() const { return descriptor_ >= 0; }
  const std::string& HostPath() const { return host_path_; }

 private:
  [[nodiscard]] FailureCode Create();
  // What the host's flush gave: a failure breaks the journal.
  [[nodiscard]] FailureCode FlushedBy(int result);

  HostFiles& host_;
  std::string host_path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t good_length_ = 0;
  bool unflushed_ = false;
  bool name_durable_ = true;
  FailureCode broken_by_;
};

}  // namespace vortane
