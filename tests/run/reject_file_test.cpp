#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failing_capture_end.h"
#include "support/fault_injecting_host_files.h"
#include "support/recording_host_files.h"
#include "support/sweep_checks.h"
#include "support/sweep_driver.h"
#include "support/sweep_station.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

constexpr const char* kCommand = "/DATA";

std::string Good(const std::string& sender) {
  return CaptureMessage(sender, "Offer", {"body of " + sender});
}

// A message with one of its header lines replaced.
std::string Broken(int line, const std::string& replacement) {
  std::vector<std::string> lines = {"From    : QB1BAD QB1BBS",
                                    "To      : ALL",
                                    "Date    : 14 Mar 94 12:05",
                                    "Msgid   : 9_QB1BBS",
                                    "Subject : Bad",
                                    "Path    : QB1BBS",
                                    "bad body"};
  lines.at(static_cast<std::size_t>(line)) = replacement;
  std::string text;
  for (const auto& each : lines) text += each + "\r\n";
  return text;
}

// A line of a MiB: with the From line before it and its line end, 27 bytes
// more than a piece keeps.
const std::string kMiB(std::size_t{1} << 20, 'z');

std::string Repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

// Each kind of capture text that goes into no message file, and the reject
// file it gives: the capture bytes as they were, after one line that says
// why and in the pass of which number.
TEST(RejectFileTest, EachPieceFollowsTheLineThatSaysWhy) {
  const std::string long_line(40000, 'x');
  const std::string body_line(98, 'b');
  const struct {
    const char* name;
    std::string capture;
    std::string reject;  // "" for no reject file
  } cases[] = {
      {"no To line", Broken(1, "Subject : Bad") + Good("QB1AA"),
       "*** Vortane set aside, pass 1: no To line\r\n" + Broken(1, "Subject : Bad")},
      {"no Date line, the same pass goes on", Broken(2, "Dat     : 14 Mar 94") + Good("QB1AA"),
       "*** Vortane set aside, pass 1: no Date line\r\n" + Broken(2, "Dat     : 14 Mar 94")},
      {"no Msgid line", Good("QB1AA") + Broken(3, "Msgid: 9"),
       "*** Vortane set aside, pass 2: no Msgid line\r\n" + Broken(3, "Msgid: 9")},
      {"no space before the Subject colon", Broken(4, "Subject: Bad") + Good("QB1AA"),
       "*** Vortane set aside, pass 1: no Subject line\r\n" + Broken(4, "Subject: Bad")},
      {"before the first From line, with its own line ends",
       "junk\nstill junk\r\n\r\n" + Good("QB1AA"),
       "*** Vortane set aside, pass 1: before the first From line\r\njunk\nstill junk\r\n\r\n"},
      {"past the body limit, up to the next From line",
       CaptureMessage("QB1AA", "Long", {}) + Repeated(body_line, 326) + Good("QB1AB"),
       "*** Vortane set aside, pass 1: past the body limit\r\n" + Repeated(body_line, 6)},
      {"the cut end of an over-long line", CaptureMessage("QB1AA", "Long", {long_line}),
       "*** Vortane set aside, pass 1: the cut end of an over-long line\r\n" +
           std::string(40000 - 32765, 'x') + "\r\n"},
      // A piece keeps its first MiB, and says how much more there was (the
      // rest of the line and its line end).
      {"a cut end of more than a MiB",
       CaptureMessage("QB1AA", "Longer", {std::string(32765 + (1 << 20) + 5, 'y')}),
       "*** Vortane set aside, pass 1: the cut end of an over-long line\r\n" +
           std::string(1 << 20, 'y') +
           "\r\n*** Vortane set aside, pass 1: 7 more bytes not kept\r\n"},
      // The line that counts what was not kept ends its piece: the rest of
      // the message not filed follows after a line of its own.
      {"the rest of a message after a cut piece", Broken(1, kMiB) + "junk\r\n" + Good("QB1AA"),
       "*** Vortane set aside, pass 1: no To line\r\n" + Broken(1, kMiB).substr(0, 1 << 20) +
           "\r\n*** Vortane set aside, pass 1: 27 more bytes not kept\r\n"
           "*** Vortane set aside, pass 2: before the first From line\r\n" +
           Broken(1, kMiB).substr(25 + kMiB.size() + 2) + "junk\r\n"},
      {"after the end-of-file mark", Good("QB1AA") + "\x1a" + "line noise\r\n",
       "*** Vortane set aside, pass 1: after the end-of-file mark\r\nline noise\r\n"},
      {"after a mark before any pass", std::string("\x1a") + "noise",
       "*** Vortane set aside, no pass: after the end-of-file mark\r\nnoise\r\n"},
      {"marks that pad the file are no text", Good("QB1AA") + "\x1a\x1a\x1a", ""},
      {"a well-formed capture", Good("QB1AA") + Good("QB1AB"), ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    WholeRun station;
    station.WriteFile("ZELTDATA.MSG", each.capture);
    ASSERT_EQ(station.Run(kCommand), 0);
    EXPECT_FALSE(station.Exists("ZELTDATA.MSG"));
    if (each.reject.empty()) {
      EXPECT_FALSE(station.Exists("ZELTDATA.REJ"));
    } else {
      EXPECT_EQ(station.ReadFile("ZELTDATA.REJ"), each.reject);
    }
  }
}

// A run that fails after a pass whose piece the bound cut leaves the rest of
// that message to the next run, which sets it aside as one run does.
TEST(RejectFileTest, TheRestOfACutPieceFollowsItsOwnLineAlsoAfterAFailedRun) {
  const std::string capture = Broken(1, kMiB) + "junk\r\n" + Good("QB1AA");
  WholeRun reference;
  reference.WriteFile("ZELTDATA.MSG", capture);
  ASSERT_EQ(reference.Run(kCommand), 0);

  WholeRun station;
  station.WriteFile("ZELTDATA.MSG", capture);
  FailingCaptureEnd failing(station.Files(), station.PathOf("ZELTDATA.MSG"));
  ASSERT_EQ(station.Run(failing, kCommand), 1);
  ASSERT_EQ(station.Run(kCommand), 0);
  EXPECT_EQ(station.ReadFile("ZELTDATA.REJ"), reference.ReadFile("ZELTDATA.REJ"));
}

// The screen of a batch job: what the run notes for its log is kept.
class NotedScreen : public ScreenModel {
 public:
  void CopyNote(const std::string& text) override { notes.push_back(text); }
  std::vector<std::string> notes;
};

// A run notes the text it set aside once the reject file holds it: at its
// end, or at a failure once the batch that set it aside is in place; with
// how many bytes past the bound of a piece were only counted.
TEST(RejectFileTest, ARunNotesWhatItSetAsideOnceTheRejectFileHoldsIt) {
  const std::string noted = "text of ZELTDATA.MSG set aside in ZELTDATA.REJ";
  const std::string cut_header = "From    : QB1ZZZ QB1BBS\r\nTo   ";
  const struct {
    const char* name;
    std::string capture;
    bool failing_flush;
    int status;
    std::vector<std::string> notes;
  } cases[] = {
      {"a run that set text aside", "junk\r\n" + Good("QB1AA"), false, 0, {noted}},
      {"a run that set nothing aside", Good("QB1AA"), false, 0, {}},
      {"a failed run whose batch set text aside",
       "junk\r\n" + Good("QB1AA") + cut_header,
       false,
       1,
       {noted}},
      {"a failed run that set nothing aside", Good("QB1AA") + cut_header, false, 1, {}},
      {"a failed run whose batch was dropped", "junk\r\n" + Good("QB1AA"), true, 1, {}},
      {"a piece past the bound",
       Broken(1, kMiB) + Good("QB1AA"),
       false,
       0,
       {noted + "; 27 bytes past the first 1048576 of a piece counted there, not kept"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    WholeRun station;
    station.WriteFile("ZELTDATA.MSG", each.capture);
    FaultInjectingHostFiles faults(station.Files());
    if (each.failing_flush) faults.FailEvery(HostCall::kSyncFileSystem, EIO);
    NotedScreen screen;
    Host host{faults,          screen, station.Time(), station.Keys(), UnsharedStation::Instance(),
              station.Errors()};
    EXPECT_EQ(RunVortane(host, kCommand), each.status);
    EXPECT_EQ(screen.notes, each.notes);
    EXPECT_EQ(station.Exists("ZELTDATA.REJ"), !each.notes.empty());
  }
}

// Every kind of piece in one capture, a pass that files nothing last, and a
// reject file that holds an older piece.
std::string MixedCapture() {
  return "junk\r\n" + Good("QB1AA") + Broken(1, "Subject : Bad") + Good("QB1AB") +
         Broken(2, "Dat     : x") + Good("QB1AC") +
         CaptureMessage("QB1AD", "Long", {std::string(33000, 'y')}) + Broken(4, "Subject: x") +
         "\x1a" + "noise\r\n";
}

void Prepare(WholeRun& station) {
  station.WriteFile("ZELTDATA.MSG", MixedCapture());
  station.WriteFile("ZELTDATA.REJ", "older\r\n");
}

// Every file of the station the run leaves, but the hidden ones.
Snapshot Visible(const WholeRun& station) {
  Snapshot files = TakeSnapshot(station);
  std::erase_if(files, [](const auto& file) { return IsHiddenPath(file.first); });
  return files;
}

// The reject file with "pass N" for each pass number.
std::string WithoutPassNumbers(std::string text) {
  for (std::size_t at = 0; (at = text.find(", pass ", at)) != std::string::npos;) {
    at += 7;
    const std::size_t end = text.find(':', at);
    text.replace(at, end - at, "N");
  }
  return text;
}

// Two messages past the body limit, and a reject file larger than a batch
// holds in memory: the batch keeps it in a hidden copy, which each pass takes
// up again and appends its piece to.
void PrepareLargeReject(WholeRun& station) {
  std::string capture;
  for (const char* sender : {"QB1AA", "QB1AB"}) {
    capture += CaptureMessage(sender, "Long", {}) + Repeated(std::string(98, 'b'), 330);
  }
  station.WriteFile("ZELTDATA.MSG", capture);
  station.WriteFile("ZELTDATA.REJ", Repeated(std::string(98, 'o'), 700));
}

// The second pass fails as it reads its piece from the capture file again:
// the copy, which holds the first pass's piece, stays the batch's, and the
// next run files each message once and sets each piece aside once.
TEST(RejectFileTest, APassFailingAsItSetsAsideKeepsTheBatchsCopyOfTheRejectFile) {
  WholeRun reference;
  PrepareLargeReject(reference);
  UnflushedHostFiles reference_host(reference);
  RecordingHostFiles recording(reference_host);
  ASSERT_EQ(reference.Run(recording, kCommand), 0);
  // The capture is opened to be read, then again by name for each piece.
  std::vector<long> capture_openings;
  for (std::size_t n = 0; n < recording.Calls().size(); ++n) {
    const RecordedCall& call = recording.Calls()[n];
    if (call.kind == HostCall::kOpen && call.path.ends_with("/ZELTDATA.MSG")) {
      capture_openings.push_back(static_cast<long>(n + 1));
    }
  }
  ASSERT_EQ(capture_openings.size(), 3u);

  WholeRun station;
  PrepareLargeReject(station);
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles failing(host);
  failing.FailCall(capture_openings[2], EIO);
  ASSERT_EQ(station.Run(failing, kCommand), 1);
  for (const auto& [name, bytes] : TakeSnapshot(station)) {
    EXPECT_TRUE(!IsHiddenPath(name) || IsJournal(name)) << name << " left";
  }
  ASSERT_EQ(station.Run(kCommand), 0);
  const Snapshot after = Visible(station);
  for (const char* sender : {"QB1AA", "QB1AB"}) {
    int filed = 0;
    for (const auto& [name, bytes] : after) {
      if (name.starts_with("BBS/DATA/DATA.") && bytes.find(sender) != std::string::npos) ++filed;
    }
    EXPECT_EQ(filed, 1) << sender;
  }
  EXPECT_EQ(WithoutPassNumbers(after.at("ZELTDATA.REJ")),
            WithoutPassNumbers(reference.ReadFile("ZELTDATA.REJ")));
}

// A held copy the host cannot stat when a pass takes it up again fails as
// its opening would: a device error, not a refused file.
TEST(RejectFileTest, AHeldCopyTheHostCannotStatFailsAsItsOpeningWould) {
  WholeRun station;
  PrepareLargeReject(station);
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles failing(host);
  failing.FailEveryOn(HostCall::kStatOpen, ".tmp", EIO);
  ASSERT_EQ(station.Run(failing, kCommand), 1);
  EXPECT_NE(station.ReadFile("ERROR.LOG").find("Execution error # 57\r\n"), std::string::npos)
      << station.ReadFile("ERROR.LOG");
}

// A piece larger than a batch holds in memory goes into a hidden copy while
// the capture file is open to read it again: a failure there leaves no
// descriptor open.
TEST(RejectFileTest, AFailureWhileAPieceIsCopiedLeavesNoDescriptorOpen) {
  const std::string capture = CaptureMessage("QB1AA", "Long", {std::string(200000, 'y')});
  WholeRun reference;
  reference.WriteFile("ZELTDATA.MSG", capture);
  UnflushedHostFiles reference_host(reference);
  RecordingHostFiles recording(reference_host);
  ASSERT_EQ(reference.Run(recording, kCommand), 0);
  // The first call on another file while the capture is open again by name.
  const std::vector<RecordedCall>& calls = recording.Calls();
  long openings = 0;
  bool reading_again = false;
  long failing = 0;
  for (std::size_t n = 0; n < calls.size() && failing == 0; ++n) {
    const bool on_capture = calls[n].path.ends_with("/ZELTDATA.MSG");
    if (on_capture && calls[n].kind == HostCall::kOpen) reading_again = ++openings > 1;
    if (on_capture && calls[n].kind == HostCall::kClose) reading_again = false;
    if (reading_again && !on_capture) failing = static_cast<long>(n + 1);
  }
  ASSERT_NE(failing, 0);

  WholeRun station;
  station.WriteFile("ZELTDATA.MSG", capture);
  UnflushedHostFiles host(station);
  FaultInjectingHostFiles faults(host);
  faults.FailCall(failing, EIO);
  const std::set<std::string> descriptors = OpenDescriptors();
  ASSERT_EQ(station.Run(faults, kCommand), 1);
  EXPECT_EQ(DescriptorsLeftOpen(descriptors), std::vector<std::string>());
}

// The run of the reject station, clean: how many host calls it makes, and
// what it leaves. Each call is then ended in turn, by a kill and by a
// failure, in two tests that run side by side.
class RejectSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WholeRun reference;
    Prepare(reference);
    UnflushedHostFiles host(reference);
    FaultInjectingHostFiles counting(host);
    ASSERT_EQ(reference.Run(counting, kCommand), 0);
    calls_ = counting.CallCount();
    clean_ = Visible(reference);
    ASSERT_EQ(clean_.count("ZELTDATA.REJ"), 1u);
  }

  long calls_ = 0;
  Snapshot clean_;
};

// A run killed at any host call, and then a clean run, leave the station as
// one clean run does: each piece set aside exactly once, the numbers,
// messages and index files the same. After a run failing at any call, whose
// failing pass gives its number back, each piece is set aside exactly once
// too, in the pass of the same number.
TEST_F(RejectSweepTest, KilledRunsThenACleanOneSetEachPieceAsideOnce) {
  for (long n = 1; n <= calls_; ++n) {
    if (!InSample(n, calls_, SampleFromEnvironment())) continue;
    WholeRun station;
    Prepare(station);
    const bool killed = KilledInChild([&] {
      UnflushedHostFiles host(station);
      FaultInjectingHostFiles killing(host);
      killing.KillAtCall(n, SIGKILL);
      station.Run(killing, kCommand);
    });
    ASSERT_TRUE(killed) << "call " << n;
    ASSERT_EQ(station.Run(kCommand), 0) << "killed at call " << n;
    ASSERT_EQ(Visible(station), clean_) << "killed at call " << n;
  }
}

TEST_F(RejectSweepTest, FailedRunsThenACleanOneSetEachPieceAsideOnce) {
  const std::string& clean_pieces = clean_.at("ZELTDATA.REJ");
  for (long n = 1; n <= calls_; ++n) {
    if (!InSample(n, calls_, SampleFromEnvironment())) continue;
    WholeRun station;
    Prepare(station);
    UnflushedHostFiles host(station);
    FaultInjectingHostFiles failing(host);
    failing.FailCall(n, EIO);
    if (station.Run(failing, kCommand) == 0) continue;
    ASSERT_EQ(station.Run(kCommand), 0) << "failed at call " << n;
    ASSERT_EQ(station.ReadFile("ZELTDATA.REJ"), clean_pieces) << "failed at call " << n;
  }
}

}  // namespace
}  // namespace vortane::testing
