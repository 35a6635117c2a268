#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/host.h"
#include "state/progress_record.h"
#include "textio/text_files.h"

namespace vortane {

// What the command line asks for.
struct CommandLineValues {
  std::string command_line_text;     // as read by ReadCommandLine
  bool report_option_given = false;  // the report is appended to the earlier ones
  std::string area;
  std::string capture_file_name;
  std::string report_file_name;
  std::string reject_file_name;  // beside the capture file
};

// What the setup file gives for the station and the area.
struct SetupValues {
  std::string station_call;
  std::string message_directory;
  int message_limit = 0;
};

// The report of the messages filed so far.
struct ReportValues {
  std::string report_body;
  long filed_message_count = 0;
};

// The failure being handled and the error trap's own state.
struct FailureValues {
  ErrorCode error_code = ErrorCode::kNone;
  std::string error_message;
  bool error_trap_armed = false;
  bool error_log_under_way = false;
  // The scanner is reading the capture file, whose reads name no file.
  bool reading_capture = false;
};

inline constexpr std::uint64_t kNoOffset = ~std::uint64_t{0};

// Capture bytes set aside, not yet written: the line that says why (or
// nothing, when they go on from the piece before), where they lie in the
// capture file, and the line that says how many more were not kept.
struct SetAsidePiece {
  std::string line_before;
  std::uint64_t begin = 0;
  std::uint64_t length = 0;
  std::string line_after;
  std::uint64_t not_kept = 0;
};

// What a run has set aside: whether any text, and how many bytes of it past
// the bound of a piece were counted, not kept.
struct SetAsideTally {
  bool any = false;
  std::uint64_t not_kept = 0;
};

// Where the scan of the capture file stands.
struct ScanValues {
  bool look_ahead_flag = false;
  std::string look_ahead_line;
  // The capture file as read to its end, so that a file changed under the
  // run is not deleted.
  std::optional<ReadFileIdentity> capture_identity;
  // Where the look-ahead line began, and the cut of its end (kNoOffset when
  // it was taken whole).
  std::uint64_t look_ahead_start = 0;
  std::uint64_t look_ahead_cut = kNoOffset;
  // The capture bytes before this one went into message files or the reject
  // file in an earlier run; the end of the last piece set aside in this run.
  std::uint64_t aside_through = 0;
  std::uint64_t aside_end = kNoOffset;
  std::vector<SetAsidePiece> held_aside;  // set aside in this pass
  // Written to the reject file in the batch not yet put in place, and put in
  // place: only then does the reject file hold it.
  SetAsideTally aside_held;
  SetAsideTally aside_placed;
};

// The number of the message being filed and the lines of its index file.
// The names of the index file of one hundred, and what they were made of.
struct IndexFileNames {
  char hundreds_digit = 0;  // 0 while no names are made
  std::string area;
  std::string message_directory;
  std::string bare_name;
  std::string full_name;
};

// Where the data of an index file ends, for what its lines are once more is
// appended there.
enum class IndexDataEnd {
  kAfterLineEnd,  // after a line's CR LF, or at the start: appended text begins a line
  kAfterReturn,   // right after a line's CR: an LF appended first goes with it
  kInLine,        // inside the last line, which appended text goes on with
};

// What the index step knows of the index file it read or wrote last: the
// lines a read of it gives, in the index line slots, and where and how its
// data ends. While the batch still holds what the step wrote, or the file
// found has the size the step left it with, a later step need not read it.
inline constexpr std::uint64_t kNoGeneration = ~std::uint64_t{0};
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
struct KnownIndexFile {
  std::string full_name;
  std::uint64_t generation = kNoGeneration;  // of the batch then; kNoGeneration for none
  std::uint64_t file_size = kUnknownSize;
  int line_count = 0;        // at most 100
  bool lines_after = false;  // data goes on past the hundredth line
  IndexDataEnd data_end = IndexDataEnd::kAfterLineEnd;
  std::uint64_t end_offset = 0;  // the file's size, or where an end-of-file mark stands
};

struct FilingValues {
  float message_number = 0;
  std::string number_extension;
  std::vector<std::string> index_lines;  // slots 0..101, 1..100 used
  IndexFileNames index_file;             // of the hundred named last
  KnownIndexFile known_index_file;
  // Whether a step may take what it knows of a file it read or wrote
  // instead of reading the file again; tests turn it off.
  bool recall_files = true;
  std::string index_text;  // room for a rewritten index file's text
  // index_text is the known index file's text: its last step rewrote it.
  bool index_text_known = false;
  // Of index_text: where the line of each slot begins, and while no number
  // .000 to .999 has two lines, the slot of each (0 for none).
  std::vector<std::size_t> index_line_starts;
  std::vector<int> index_slot_of_number;
  bool index_numbers_apart = false;
  // The text the last pass wrote to the counter file, "" before the first.
  std::string counter_text;
  // Room for the name and the header block of the message file being filed.
  std::string message_file_name;
  std::string header_block;
  // The text this pass writes to it, and the number it is of.
  std::string counter_line;
  float counter_line_number = 0;
  // The counter file's name, and the area it was made for.
  std::string counter_name;
  std::string counter_area;
  std::uint64_t counter_generation = kNoGeneration;  // of the batch when it was written
  long held_messages = 0;                            // filed in the batch not yet committed
  bool commit_failed = false;                        // a batch commit of this run failed
};

// The run-wide values; exactly one per run, handed to every step.
struct RunState {
  explicit RunState(Host& run_host)
      : host(run_host), files(run_host.files), progress(run_host.files, files) {}

  Host& host;
  TextFiles files;

  CommandLineValues command_line;
  SetupValues setup;
  ScanValues scan;
  FilingValues filing;
  ReportValues report;
  FailureValues failure;
  std::string version_text;
  CursorPlace saved_cursor{0, 0};  // row and column 0 until saved
  std::string status_line;         // room for the status line shown
  // The hidden record of the run's progress through the capture file.
  ProgressJournal progress;
  std::string progress_record_name;  // as the error log names it
  std::string progress_record_path;  // on the host
};

// Exit statuses of the ends of a run.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitSetupFileMissing = 2;  // or without an entry for the area
inline constexpr int kExitStationBusy = 75;      // another run kept the station
inline constexpr int kExitEarlyFailure = 255;

// Channels of the files of a run.
inline constexpr int kSetupChannel = 1;
inline constexpr int kCaptureChannel = 1;
inline constexpr int kCounterChannel = 2;
inline constexpr int kIndexChannel = 2;
inline constexpr int kRejectChannel = 3;
inline constexpr int kMessageChannel = 4;
inline constexpr int kReportChannel = 5;
inline constexpr int kErrorLogChannel = 6;

}  // namespace vortane
