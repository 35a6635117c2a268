#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/own_names.h"
#include "support/fault_injecting_host_files.h"
#include "support/power_cut_host_files.h"
#include "support/program_files.h"
#include "support/recording_host_files.h"
#include "support/sweep_station.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

constexpr const char* kCommand = "/DATA";
const std::string kOlder = "older\r\n";

std::string Good(const std::string& sender) {
  return CaptureMessage(sender, "Offer", {"body of " + sender});
}

// A message without a To line, set aside whole in its pass.
std::string WithoutTo(const std::string& sender) {
  return "From    : " + sender +
         " QB1BBS\r\nSubject : Bad\r\nDate    : 14 Mar 94 12:05\r\nMsgid   : 9_QB1BBS\r\n"
         "Subject : Bad\r\nPath    : QB1BBS\r\nbad body\r\n";
}

std::string SetAsideWithoutTo(int pass, const std::string& sender) {
  return "*** Vortane set aside, pass " + std::to_string(pass) + ": no To line\r\n" +
         WithoutTo(sender);
}

std::uint64_t InodeOf(const WholeRun& station, const std::string& name) {
  struct stat seen {};
  return ::stat(station.PathOf(name).c_str(), &seen) == 0 ? seen.st_ino : 0;
}

// Every file of the station the run leaves, but the hidden ones.
Snapshot Visible(const WholeRun& station) {
  Snapshot files = TakeSnapshot(station);
  std::erase_if(files, [](const auto& file) { return IsHiddenPath(file.first); });
  return files;
}

// The names of the files that differ between two snapshots, each with how.
std::vector<std::string> Differences(const Snapshot& seen, const Snapshot& wanted) {
  std::vector<std::string> differing;
  for (const auto& [name, bytes] : wanted) {
    const auto found = seen.find(name);
    if (found == seen.end()) {
      differing.push_back(name + " missing");
    } else if (found->second != bytes) {
      differing.push_back(name + " differs: " + found->second.substr(0, 300));
    }
  }
  for (const auto& [name, bytes] : seen) {
    if (wanted.count(name) == 0) differing.push_back(name + " not wanted");
  }
  return differing;
}

// In a batch the set-aside text goes into the reject file itself, at its
// append point: the first end-of-file mark of its last 128 bytes, or its end,
// overwriting the old bytes from there as far as the text reaches.
TEST(RejectInPlaceTest, ABatchWritesItsTextInPlaceAtTheAppendPoint) {
  const std::string junk = "*** Vortane set aside, pass 1: before the first From line\r\njunk\r\n";
  const std::string marks(40, '\x1a');
  const std::string long_tail = "\x1a" + std::string(120, 'p');
  const std::string far_mark = "a\x1a" + std::string(200, 'o') + "\r\n";
  const struct {
    const char* name;
    std::string old_reject;
    std::string capture;
    std::string reject;
  } cases[] = {
      {"at the end", kOlder, "junk\r\n" + Good("QB1AA"), kOlder + junk},
      {"over the end-of-file marks", kOlder + marks, "junk\r\n" + Good("QB1AA"), kOlder + junk},
      {"over the start of a tail longer than the text", kOlder + long_tail,
       "junk\r\n" + Good("QB1AA"), kOlder + junk + long_tail.substr(junk.size())},
      {"after a mark before the last 128 bytes", far_mark, "junk\r\n" + Good("QB1AA"),
       far_mark + junk},
      {"each pass after the one before", kOlder + marks,
       "junk\r\n" + Good("QB1AA") + WithoutTo("QB1AB") + Good("QB1AC"),
       kOlder + junk + SetAsideWithoutTo(2, "QB1AB")},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    WholeRun station;
    station.WriteFile("ZELTDATA.MSG", each.capture);
    station.WriteFile("ZELTDATA.REJ", each.old_reject);
    const std::uint64_t inode = InodeOf(station, "ZELTDATA.REJ");
    ASSERT_EQ(station.Run(kCommand), 0);
    EXPECT_EQ(station.ReadFile("ZELTDATA.REJ"), each.reject);
    EXPECT_EQ(InodeOf(station, "ZELTDATA.REJ"), inode);
  }
}

// Seventy passes, every other one set aside: two batches, each with text in
// place in the reject file.
std::string TwoBatchCapture() {
  std::string capture;
  for (int message = 0; message < 35; ++message) {
    capture += Good("QB1G" + std::to_string(message)) + WithoutTo("QB1W" + std::to_string(message));
  }
  return capture;
}

void PrepareTwoBatches(WholeRun& station, bool old_reject = true) {
  station.WriteFile("ZELTDATA.MSG", TwoBatchCapture());
  if (old_reject) station.WriteFile("ZELTDATA.REJ", kOlder);
}

// Records the calls, and which of them write a batch's lines to the
// journal.
class BatchLineRecording : public RecordingHostFiles {
 public:
  using RecordingHostFiles::RecordingHostFiles;
  long Write(int fd, const void* buffer, std::size_t count) override {
    const long written = RecordingHostFiles::Write(fd, buffer, count);
    if (IsJournal(Calls().back().path) &&
        std::string_view(static_cast<const char*>(buffer), count).starts_with("begin ")) {
      batch_lines.push_back(static_cast<long>(Calls().size()));
    }
    return written;
  }
  std::vector<long> batch_lines;
};

// The clean run's host calls, the numbers of its writes of batch lines, and
// what it leaves.
struct CleanRun {
  std::vector<RecordedCall> calls;
  std::vector<long> lines;
  Snapshot visible;
};

CleanRun RunClean(bool old_reject = true) {
  WholeRun station;
  PrepareTwoBatches(station, old_reject);
  UnflushedHostFiles host(station);
  BatchLineRecording recording(host);
  EXPECT_EQ(station.Run(recording, kCommand), 0);
  return {recording.Calls(), recording.batch_lines, Visible(station)};
}

bool OnReject(const RecordedCall& call) { return call.path.ends_with("/ZELTDATA.REJ"); }

// The first flush of the file system after the call.
long FlushAfter(const std::vector<RecordedCall>& calls, long after) {
  for (auto n = static_cast<std::size_t>(after); n < calls.size(); ++n) {
    if (calls[n].kind == HostCall::kSyncFileSystem) return static_cast<long>(n + 1);
  }
  return 0;
}

// A run killed, or cut off by a power cut, after a batch's text is in the
// reject file but before its batch is durable: the next run puts the file
// back, files those passes again, and the station is the clean run's, each
// piece set aside once.
TEST(RejectInPlaceTest, TextOfABatchNeverCommittedIsSetAsideOnceAfterAKillOrPowerCut) {
  const CleanRun clean = RunClean();
  const std::vector<long>& lines = clean.lines;
  ASSERT_EQ(lines.size(), 2u);
  const long first_flush = FlushAfter(clean.calls, lines[0]);
  ASSERT_NE(first_flush, 0);
  struct Ending {
    std::string name;
    long call;
    bool power_cut;
    PowerCutFate fate;
    unsigned seed;
  };
  std::vector<Ending> endings = {
      {"killed before the first batch's lines", lines[0], false, PowerCutFate::kDropAll, 0},
      {"killed before the second batch's lines", lines[1], false, PowerCutFate::kDropAll, 0},
  };
  for (const PowerCutFate fate : kPowerCutFates) {
    for (unsigned seed = 0; seed < (fate == PowerCutFate::kSomeWrites ? 6u : 1u); ++seed) {
      endings.push_back({std::string("power cut at the first batch's flush, ") + NameOf(fate),
                         first_flush, true, fate, seed});
    }
  }
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name + ", seed " + std::to_string(ending.seed));
    WholeRun station;
    PrepareTwoBatches(station);
    const bool ended = KilledInChild([&] {
      UnflushedHostFiles host(station);
      if (ending.power_cut) {
        PowerCutHostFiles cutting(host, station.Directory());
        cutting.CutAtCall(ending.call, ending.fate, ending.seed);
        station.Run(cutting, kCommand);
      } else {
        FaultInjectingHostFiles killing(host);
        killing.KillAtCall(ending.call, SIGKILL);
        station.Run(killing, kCommand);
      }
    });
    ASSERT_TRUE(ended);
    // The journal names the text in place.
    ASSERT_TRUE(ReadJournal(station.ReadFile(JournalName("ZELTDATA.MSG"))).open_extend);
    ASSERT_EQ(station.Run(kCommand), 0);
    EXPECT_EQ(Differences(Visible(station), clean.visible), std::vector<std::string>());
  }
}

// Without a reject file the first batch makes one, which takes its name by
// a rename; the second writes its text into that file in place. A run killed
// before the second batch's lines leaves the file longer than the first
// batch made it: the next run takes that text out before it judges the first
// batch, which then finds its own file in place and stands, its messages
// filed once.
TEST(RejectInPlaceTest, TheBatchThatMadeTheRejectFileStandsOnceTheNextOnesTextIsOut) {
  const CleanRun clean = RunClean(false);
  ASSERT_EQ(clean.lines.size(), 2u);
  WholeRun station;
  PrepareTwoBatches(station, false);
  ASSERT_TRUE(KilledInChild([&] {
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles killing(host);
    killing.KillAtCall(clean.lines[1], SIGKILL);
    station.Run(killing, kCommand);
  }));
  ASSERT_TRUE(ReadJournal(station.ReadFile(JournalName("ZELTDATA.MSG"))).open_extend);
  ASSERT_EQ(station.Run(kCommand), 0);
  EXPECT_EQ(Differences(Visible(station), clean.visible), std::vector<std::string>());
}

// A batch dropped before its renames takes its text out of the reject file
// again, at once: the file is as it was. Where the journal still takes
// lines it learns so; after a failed flush it takes none, and the next run
// puts the file back itself. Either way the next run sets each piece aside
// once.
TEST(RejectInPlaceTest, ADroppedBatchCutsTheRejectFileBack) {
  const CleanRun clean = RunClean();
  const std::vector<long>& lines = clean.lines;
  ASSERT_FALSE(lines.empty());
  // The first hidden copy the first batch's commit makes, after its last
  // pass closed the reject file.
  long last_reject = 0;
  for (long n = 1; n < lines[0]; ++n) {
    if (OnReject(clean.calls[static_cast<std::size_t>(n - 1)])) last_reject = n;
  }
  long copy = 0;
  for (long n = last_reject + 1; n < lines[0] && copy == 0; ++n) {
    const RecordedCall& call = clean.calls[static_cast<std::size_t>(n - 1)];
    if (call.kind == HostCall::kOpen && call.path.ends_with(".tmp")) copy = n;
  }
  const struct {
    const char* name;
    long call;
    bool journal_takes_lines;
  } cases[] = {
      {"a copy that cannot be made", copy, true},
      {"a flush that fails", FlushAfter(clean.calls, lines[0]), false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_NE(each.call, 0);
    WholeRun station;
    PrepareTwoBatches(station);
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles failing(host);
    failing.FailCall(each.call, EIO);
    ASSERT_EQ(station.Run(failing, kCommand), 1);
    EXPECT_EQ(station.ReadFile("ZELTDATA.REJ"), kOlder);
    const JournalContents journal = ReadJournal(station.ReadFile(JournalName("ZELTDATA.MSG")));
    EXPECT_EQ(journal.open_extend.has_value(), !each.journal_takes_lines);
    ASSERT_EQ(station.Run(kCommand), 0);
    // The failed run's entry in ERROR.LOG aside.
    Snapshot after = Visible(station);
    EXPECT_EQ(after.erase("ERROR.LOG"), 1u);
    EXPECT_EQ(Differences(after, clean.visible), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace vortane::testing
