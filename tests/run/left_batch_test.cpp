#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/stream_digest.h"
#include "support/copy_taking_host_files.h"
#include "support/fault_injecting_host_files.h"
#include "support/recording_host_files.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

constexpr int kMessages = 6;

std::string Message(int n) {
  const std::string number = std::to_string(n);
  return CaptureMessage("QB1AA" + number, "Offer " + number, {"body " + number});
}

std::string MessageFile(int number) {
  const std::string digits = std::to_string(number);
  return "BBS/DATA/DATA." + std::string(3 - digits.size(), '0') + digits;
}

// Notes the number of the first rename or exchange of a run.
class RenameCounting : public FaultInjectingHostFiles {
 public:
  using FaultInjectingHostFiles::FaultInjectingHostFiles;
  int Rename(const std::string& from, const std::string& to) override {
    if (first_rename == 0) first_rename = CallCount() + 1;
    return FaultInjectingHostFiles::Rename(from, to);
  }
  int Exchange(const std::string& from, const std::string& to) override {
    if (first_rename == 0) first_rename = CallCount() + 1;
    return FaultInjectingHostFiles::Exchange(from, to);
  }
  long first_rename = 0;
};

// A hidden copy that a kill between a batch's flush and its renames leaves
// for the next run to put in place.
class LeftBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string capture;
    for (int n = 1; n <= kMessages; ++n) capture += Message(n);
    station_.WriteFile("ZELTDATA.MSG", capture);
    station_.WriteFile("LASTDATA", " 4\r\n");
  }

  // The call number of the first rename of the run, which follows the
  // batch's flush.
  long FirstRename() {
    WholeRun probe;
    std::filesystem::copy(station_.PathOf("ZELTDATA.MSG"), probe.PathOf("ZELTDATA.MSG"));
    std::filesystem::copy(station_.PathOf("LASTDATA"), probe.PathOf("LASTDATA"));
    RenameCounting counting(probe.Files());
    probe.Run(counting, "/DATA");
    return counting.first_rename;
  }

  // A run killed at its first rename (or the one after it): the batch is
  // durable, nothing in place (or only the counter file, swapped first).
  void KillAtTheFirstRename(long later = 0) {
    const long rename = FirstRename();
    ASSERT_GT(rename, 0);
    const pid_t child = fork();
    if (child == 0) {
      FaultInjectingHostFiles host(station_.Files());
      host.KillAtCall(rename + later);
      station_.Run(host, "/DATA");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(station_.ReadFile("LASTDATA"), later == 0 ? " 4\r\n" : " 10\r\n");
  }

  std::vector<std::string> Copies(const std::string& directory) const {
    std::vector<std::string> copies;
    for (const auto& name : station_.Names(directory)) {
      if (name.rfind(".vortane-", 0) == 0 && name.rfind(".vortane-journal-", 0) != 0) {
        copies.push_back(directory + name);
      }
    }
    return copies;
  }

  // Each message once, under the numbers 5 to 10, with nothing left over.
  void ExpectEachMessageFiledOnce() const {
    EXPECT_EQ(station_.ReadFile("LASTDATA"), " 10\r\n");
    std::set<std::string> bodies;
    for (int n = 5; n <= 10; ++n) {
      const std::string file = station_.ReadFile(MessageFile(n));
      bodies.insert(file.substr(file.rfind("body ")));
    }
    EXPECT_EQ(bodies.size(), 6u);
    EXPECT_FALSE(station_.Exists(MessageFile(11)));
    EXPECT_FALSE(station_.Exists("ZELTDATA.MSG"));
    EXPECT_TRUE(Copies("").empty());
    EXPECT_TRUE(Copies("BBS/DATA/").empty());
    EXPECT_FALSE(station_.Exists(".vortane-journal-ZELTDATA.MSG"));
  }

  WholeRun station_;
};

// A recovery that fails once leaves the batch as it was for the run after
// it: no copy the journal names is cleared meanwhile.
TEST_F(LeftBatchTest, ARecoveryThatFailsLeavesTheBatchForTheNextRun) {
  KillAtTheFirstRename();
  const std::vector<std::string> left = Copies("BBS/DATA/");
  ASSERT_FALSE(left.empty());
  {
    FaultInjectingHostFiles faults(station_.Files());
    faults.FailEvery(HostCall::kRename, EIO);
    faults.FailEvery(HostCall::kExchange, EIO);
    EXPECT_EQ(station_.Run(faults, "/DATA"), 255);
    for (const auto& copy : left) EXPECT_TRUE(station_.Exists(copy)) << copy;
  }
  {
    // Put in place, but not yet known to be durable: looked at again.
    FaultInjectingHostFiles faults(station_.Files());
    faults.FailEvery(HostCall::kSyncFileSystem, EIO);
    EXPECT_EQ(station_.Run(faults, "/DATA"), 255);
  }
  EXPECT_EQ(station_.Run("/DATA"), 0);
  ExpectEachMessageFiledOnce();
}

// The counter file was swapped with its copy before the kill: its copy now
// holds the old text, and the swap is not made again.
TEST_F(LeftBatchTest, ASwapAlreadyMadeIsNotMadeAgain) {
  KillAtTheFirstRename(1);
  bool old_counter_left = false;
  for (const auto& copy : Copies("")) {
    old_counter_left = old_counter_left || station_.ReadFile(copy) == " 4\r\n";
  }
  ASSERT_TRUE(old_counter_left);
  EXPECT_EQ(station_.Run("/DATA"), 0);
  ExpectEachMessageFiledOnce();
}

// A flush cut halfway may leave the journal durable and a copy it names
// short: the batch is then not put in place, and its messages are filed
// again under the same numbers.
TEST_F(LeftBatchTest, ABatchWhoseCopyIsNotWholeIsDropped) {
  KillAtTheFirstRename();
  const std::vector<std::string> left = Copies("BBS/DATA/");
  ASSERT_FALSE(left.empty());
  std::filesystem::resize_file(station_.PathOf(left.back()), 100);
  EXPECT_EQ(station_.Run("/DATA"), 0);
  ExpectEachMessageFiledOnce();
  for (int n = 5; n <= 10; ++n) {
    EXPECT_NE(std::filesystem::file_size(station_.PathOf(MessageFile(n))), 100u);
  }
}

// A journal whose last bytes did not reach the disk: the batch they end is
// not trusted, and is filed again; the batches before it stand.
TEST_F(LeftBatchTest, ATornJournalTailDropsOnlyItsBatch) {
  KillAtTheFirstRename();
  const std::string journal = station_.PathOf(".vortane-journal-ZELTDATA.MSG");
  const auto size = std::filesystem::file_size(journal);
  std::filesystem::resize_file(journal, size - 30);
  EXPECT_EQ(station_.Run("/DATA"), 0);
  ExpectEachMessageFiledOnce();
}

// Two stations may share a message directory: the start of one station's
// run never removes the hidden copies another station's run left there,
// which that station's next run puts in place or removes itself.
TEST_F(LeftBatchTest, AnotherStationSharingTheMessageDirectoryLeavesItsCopiesAlone) {
  KillAtTheFirstRename();
  const std::vector<std::string> left = Copies("BBS/DATA/");
  ASSERT_FALSE(left.empty());
  TempStation other;
  std::filesystem::create_directory_symlink(station_.PathOf("BBS/DATA"), other.PathOf("SHARED"));
  other.WriteFile("HALDREN.CFG", CrLf({"qb2bbs", "x", "x", "x", "x", "", "DATA SHARED\\", "500"}));
  other.WriteFile("ZELTDATA.MSG", Message(7));
  other.WriteFile("LASTDATA", " 40\r\n");
  Host host = other.MakeHost();
  EXPECT_EQ(RunVortane(host, "/DATA"), 0) << other.ReadFile("ERROR.LOG");
  EXPECT_TRUE(station_.Exists(MessageFile(41)));
  for (const auto& copy : left) EXPECT_TRUE(station_.Exists(copy)) << copy;
  std::filesystem::remove(station_.PathOf(MessageFile(41)));
  EXPECT_EQ(station_.Run("/DATA"), 0);
  ExpectEachMessageFiledOnce();
}

// A copy of a left batch that is a second name of a file outside the station
// is no copy of the run's, though it holds the copy's bytes: the journal is
// refused and nothing put in place; once the operator has removed that copy,
// the batch is filed again, and the outside file keeps its one name.
TEST_F(LeftBatchTest, ACopyThatIsASecondNameOfAnOutsideFileIsNotPutInPlace) {
  KillAtTheFirstRename();
  const std::vector<std::string> left = Copies("BBS/DATA/");
  ASSERT_FALSE(left.empty());
  ScratchDirectory outside("vortane-outside");
  const std::string bytes = station_.ReadFile(left.front());
  outside.WriteFile("OWN.TXT", bytes);
  std::filesystem::remove(station_.PathOf(left.front()));
  std::filesystem::create_hard_link(outside.PathOf("OWN.TXT"), station_.PathOf(left.front()));
  EXPECT_EQ(station_.Run("/DATA"), 255);
  EXPECT_EQ(outside.ReadFile("OWN.TXT"), bytes);
  std::filesystem::remove(station_.PathOf(left.front()));
  EXPECT_EQ(station_.Run("/DATA"), 0);
  ExpectEachMessageFiledOnce();
  EXPECT_EQ(ForeignNames(station_, outside.PathOf("OWN.TXT")), std::vector<std::string>());
  EXPECT_EQ(outside.ReadFile("OWN.TXT"), bytes);
}

class LeftBatchTakenCopyTest : public LeftBatchTest,
                               public ::testing::WithParamInterface<Foreign> {};

// A copy of a left batch taken from its hidden name just as the next run puts
// it in place: that run stops, no name of the station is a link or a name of
// the outside file, which stays as it was, and the run after it files each
// message once.
TEST_P(LeftBatchTakenCopyTest, ACopyTakenAsTheNextRunPutsItInPlaceNeverTakesAStationName) {
  KillAtTheFirstRename();
  ScratchDirectory outside("vortane-outside");
  const std::string outside_text = "the outside file's own text\r\n";
  outside.WriteFile("OWN.TXT", outside_text);
  {
    CopyTakingHostFiles taking(station_.Files(), 1, GetParam(), outside.PathOf("OWN.TXT"),
                               outside.Directory());
    EXPECT_EQ(station_.Run(taking, "/DATA"), 255);
    EXPECT_FALSE(taking.TakenFrom().empty());
  }
  EXPECT_EQ(ForeignNames(station_, outside.PathOf("OWN.TXT")), std::vector<std::string>());
  // A second name at the copy's name refuses the journal until the operator
  // removes it, as the refusal says.
  int next = station_.Run("/DATA");
  if (GetParam() == Foreign::kSecondName) {
    EXPECT_EQ(next, 255);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(station_.Directory())) {
      if (entry.path().filename().string().rfind(".vortane-", 0) == 0 && entry.is_regular_file() &&
          entry.hard_link_count() > 1) {
        std::filesystem::remove(entry.path());
      }
    }
    next = station_.Run("/DATA");
  }
  EXPECT_EQ(next, 0);
  ExpectEachMessageFiledOnce();
  EXPECT_EQ(ForeignNames(station_, outside.PathOf("OWN.TXT")), std::vector<std::string>());
  EXPECT_EQ(outside.ReadFile("OWN.TXT"), outside_text);
}

INSTANTIATE_TEST_SUITE_P(Foreign, LeftBatchTakenCopyTest, ::testing::ValuesIn(kForeignThings),
                         ForeignCaseName());

// A station whose reject file of area SALE, which a run of area DATA does
// not write, was left torn by an append in place, with the journal's account
// of that append.
class TornAppendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.WriteFile("ZELTDATA.MSG", Message(1));
    station_.WriteFile("LASTDATA", " 4\r\n");
    station_.WriteFile("ZELTSALE.REJ", torn_);
  }

  std::string AppendLine() const {
    JournalAppend append;
    append.name = "ZELTSALE.REJ";
    append.original_size = append.append_start = append.lead_length = lead_.size();
    append.length = text_.size();
    append.digest = DigestOf(text_);
    append.lead_digest = DigestOf(lead_);
    return AppendBeginsLine(append);
  }

  WholeRun station_;
  const std::string lead_ = "kept notes\r\n";
  const std::string text_ = std::string(9000, 'n');
  const std::string torn_ = lead_ + text_.substr(0, 4096);
};

// A torn append that the start of a run cannot read stops the run; the
// journal keeps it, and the next run puts it back before filing.
TEST_F(TornAppendTest, ARecoveryThatCannotReadATornAppendStopsTheRun) {
  station_.WriteFile(".vortane-journal-ZELTDATA.MSG", AppendLine());
  {
    FaultInjectingHostFiles faults(station_.Files());
    faults.FailEveryOn(HostCall::kRead, "ZELTSALE.REJ", EIO);
    EXPECT_EQ(station_.Run(faults, "/DATA"), 255);
  }
  EXPECT_EQ(station_.ReadFile("ZELTSALE.REJ"), torn_);
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_EQ(station_.Run("/DATA"), 0);
  EXPECT_EQ(station_.ReadFile("ZELTSALE.REJ"), lead_);
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 5\r\n");
}

// A journal is judged whole before any of it is obeyed: one refused for its
// batch, which would put a copy in place of HALDREN.CFG, has not put back
// the torn append before it either, and touches nothing.
TEST_F(TornAppendTest, AJournalRefusedForItsBatchPutsBackNoAppendBeforeIt) {
  const std::string copy = ".vortane-0123456789abcdef-1.tmp";
  const std::string planted = CrLf({"qb9xx", "x", "x", "x", "x", "", "DATA BBS\\SALE\\", "500"});
  station_.WriteFile(copy, planted);
  const std::string setup = station_.ReadFile("HALDREN.CFG");
  const std::string journal =
      AppendLine() +
      BatchLines("", {{"", copy, "HALDREN.CFG", planted.size(), DigestOf(planted), false}});
  station_.WriteFile(".vortane-journal-ZELTDATA.MSG", journal);

  EXPECT_EQ(station_.Run("/DATA"), 255);
  EXPECT_EQ(station_.ReadFile("ZELTSALE.REJ"), torn_);
  EXPECT_EQ(station_.ReadFile("HALDREN.CFG"), setup);
  EXPECT_EQ(station_.ReadFile(copy), planted);
  EXPECT_EQ(station_.ReadFile(".vortane-journal-ZELTDATA.MSG"), journal);
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_TRUE(station_.Exists("ZELTDATA.MSG"));
}

// A station file of another user is renamed over, not swapped with its copy:
// its inode would come back as a hidden copy of a later batch, which the next
// run would not trust. A run killed amid a later batch's swaps leaves only
// copies of its own user, and the next run puts them in place.
TEST(ForeignFileTest, AFileOfAnotherUserNeverComesBackAsAHiddenCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // About eight messages to a batch, so that a later batch writes the copies
  // that earlier swaps freed.
  std::string capture;
  for (int n = 1; n <= 30; ++n) {
    capture += CaptureMessage("QB1AA" + std::to_string(n), "Offer", {std::string(30000, 'b')});
  }
  const auto prepare = [&](WholeRun& station) {
    station.WriteFile("ZELTDATA.MSG", capture);
    station.WriteFile("LASTDATA", " 4\r\n");
    ASSERT_EQ(::chown(station.PathOf("LASTDATA").c_str(), 4242, 4242), 0);
  };
  // The call that swaps the counter file's copy in for the third time.
  long third_swap = 0;
  {
    WholeRun probe;
    prepare(probe);
    RecordingHostFiles recording(probe.Files());
    ASSERT_EQ(probe.Run(recording, "/DATA"), 0);
    int swaps = 0;
    for (std::size_t at = 0; at < recording.Calls().size() && third_swap == 0; ++at) {
      const RecordedCall& call = recording.Calls()[at];
      const bool counter = call.other_path.ends_with("/LASTDATA");
      if ((call.kind == HostCall::kExchange || call.kind == HostCall::kRename) && counter &&
          ++swaps == 3) {
        third_swap = static_cast<long>(at) + 1;
      }
    }
  }
  ASSERT_GT(third_swap, 0);
  WholeRun station;
  prepare(station);
  const pid_t child = fork();
  if (child == 0) {
    FaultInjectingHostFiles host(station.Files());
    host.KillAtCall(third_swap);
    station.Run(host, "/DATA");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(station.Run("/DATA"), 0);
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 34\r\n");
  EXPECT_FALSE(station.Exists("ZELTDATA.MSG"));
}

// A full disk gives the same end whatever the size of the messages: a
// message larger than a buffer goes to its hidden copy before the commit,
// and its failing there drops the batch as the commit's failing does.
TEST(FullDiskTest, TheEndIsTheSameWhateverTheSizeOfTheMessages) {
  for (const std::size_t body_line : {std::size_t{10}, std::size_t{30000}}) {
    SCOPED_TRACE(body_line);
    WholeRun station;
    const std::string line(body_line, 'b');
    station.WriteFile("ZELTDATA.MSG",
                      Message(1) + CaptureMessage("QB1BIG", "Big", {line, line, line}));
    station.WriteFile("LASTDATA", " 4\r\n");
    station.WriteFile("ERROR.LOG", "");  // appended in place, not through a copy
    FaultInjectingHostFiles faults(station.Files());
    for (const char digit : std::string("0123456789abcdef")) {
      faults.FailEveryOn(HostCall::kWrite, std::string(".vortane-") + digit, ENOSPC);
    }
    EXPECT_EQ(station.Run(faults, "/DATA"), 1);
    EXPECT_EQ(station.ReadFile("LASTDATA"), " 4\r\n");
    EXPECT_FALSE(station.Exists("BBS/DATA/DATA.005"));
    EXPECT_NE(station.ReadFile("ERROR.LOG").find("Execution error # 61"), std::string::npos);
  }
}

}  // namespace
}  // namespace vortane::testing
