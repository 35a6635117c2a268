#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/journal.h"
#include "store/stream_digest.h"
#include "support/fault_injecting_host_files.h"
#include "support/raised_code.h"
#include "support/temp_station.h"
#include "textio/text_files.h"

namespace vortane::testing {
namespace {

// A station with a journal for the capture VORTANE.MSG and an open batch
// over it; OUT.TXT and LOG.TXT hold their old text.
class FileBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.WriteFile("OUT.TXT", "old out\r\n");
    station_.WriteFile("LOG.TXT", "old log\r\n\x1a");
    JournalContents contents;
    ASSERT_EQ(files_.Batch().OpenJournal(station_.Files(), JournalPath(), 1 << 20, &contents),
              JournalRefusal::kNone);
    files_.Batch().Open();
  }
  // As a run ends its batch: the channels going do no file work.
  void TearDown() override {
    if (files_.Batch().IsOpen()) files_.Batch().Close();
  }

  std::string JournalPath() const { return station_.PathOf(JournalName("VORTANE.MSG")); }
  std::string JournalBytes() const { return station_.ReadFile(JournalName("VORTANE.MSG")); }

  // Commits a batch that writes OUT.TXT anew.
  void CommitOut(const std::string& text) {
    files_.OpenText("OUT.TXT", 1, OpenMode::kWrite);
    files_.WriteLine(1, text);
    files_.CloseChannel(1);
    files_.Batch().Commit();
  }

  ino_t InodeOf(const std::string& name) const {
    struct stat info {};
    return ::stat(station_.PathOf(name).c_str(), &info) == 0 ? info.st_ino : 0;
  }

  // Writes a new OUT.TXT, appends to LOG.TXT and makes NEW.TXT, all held.
  void HoldThreeFiles() {
    files_.OpenText("OUT.TXT", 1, OpenMode::kWrite);
    files_.WriteLine(1, "new out");
    files_.CloseChannel(1);
    files_.OpenText("LOG.TXT", 2, OpenMode::kAppend);
    files_.WriteLine(2, "more log");
    files_.CloseChannel(2);
    files_.OpenText("NEW.TXT", 3, OpenMode::kAppend);
    files_.WriteLine(3, "first");
    files_.CloseChannel(3);
    files_.Batch().HoldLine(JournalLine("progress 1"));
  }

  // The station's files other than the journal and the ones the test made.
  std::string OwnFilesLeft() const {
    std::string left;
    for (const std::string& name : station_.Names()) {
      if (name != "OUT.TXT" && name != "LOG.TXT" && name != "NEW.TXT" &&
          name != JournalName("VORTANE.MSG")) {
        left += name + " ";
      }
    }
    return left;
  }

  TempStation station_;
  FaultInjectingHostFiles host_{station_.Files()};
  TextFiles files_{host_};
};

// A file the run put in place, or one its directory listing lacks, is
// replaced again without asking the host about it; one the run has not
// written is still asked about, so that a read-only file is refused.
TEST_F(FileBatchTest, ReplacingAFileThePreviousBatchPutInPlaceAsksTheHostNothing) {
  station_.WriteFile("KEPT.TXT", "kept\r\n");
  ::chmod(station_.PathOf("KEPT.TXT").c_str(), 0444);
  const auto write = [&](const std::string& name, const std::string& line) {
    files_.OpenText(name, 1, OpenMode::kWrite);
    files_.WriteLine(1, line);
    files_.CloseChannel(1);
  };
  write("A.TXT", "first a");  // not there: the directory is listed
  files_.Batch().Commit();
  const long stats_before = host_.CallCount(HostCall::kStat);
  write("A.TXT", "second a");
  write("B.TXT", "first b");
  EXPECT_EQ(host_.CallCount(HostCall::kStat), stats_before);
  EXPECT_EQ(RaisedCode([&] { write("KEPT.TXT", "new"); }), kPathFileAccessError);
  EXPECT_EQ(host_.CallCount(HostCall::kStat), stats_before + 1);
  files_.Batch().Commit();
  EXPECT_EQ(station_.ReadFile("A.TXT"), "second a\r\n");
  EXPECT_EQ(station_.ReadFile("B.TXT"), "first b\r\n");
  EXPECT_EQ(station_.ReadFile("KEPT.TXT"), "kept\r\n");
}

// A large file appended to in a batch goes to its hidden copy in pieces, and
// so does a large appended text; the bytes are those of an append in memory.
// Appended to again, the copy is written on where it ends, or copied anew
// where its end holds marks the next text overwrites; either way the journal
// has the size and digest of the whole copy.
TEST_F(FileBatchTest, LargeAppendsKeepTheirOldBytesAndTheTailTheyDoNotOverwrite) {
  const std::string large(std::size_t{200} * 1024, 'a');
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> appended;  // one opening each
    std::string after;
  };
  const Case cases[] = {
      {"large file", large, {"xy"}, large + "xy"},
      {"large file ending in marks", large + "\x1a\x1a\x1a\x1a", {"xy"}, large + "xy\x1a\x1a"},
      {"large text", "old\r\n\x1a", {large}, "old\r\n" + large},
      {"appended twice", large, {"x", large}, large + "x" + large},
      {"appended three times", "old\r\n", {large, "y", "z"}, "old\r\n" + large + "yz"},
      {"a held copy ending in a mark", "", {large + "\x1a", "w"}, large + "w"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    station_.WriteFile("BIG.TXT", each.before);
    for (const std::string& text : each.appended) {
      files_.OpenText("BIG.TXT", 1, OpenMode::kAppend);
      files_.WriteText(1, text);
      files_.CloseChannel(1);
    }
    EXPECT_EQ(station_.ReadFile("BIG.TXT"), each.before);
    files_.Batch().Commit();
    EXPECT_EQ(station_.ReadFile("BIG.TXT"), each.after);
    const JournalContents contents = ReadJournal(JournalBytes());
    ASSERT_FALSE(contents.open_batches.empty());
    const std::vector<JournalRename>& renames = contents.open_batches.back().renames;
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].size, each.after.size());
    EXPECT_EQ(renames[0].digest, DigestOf(each.after));
  }
}

TEST_F(FileBatchTest, HeldFilesAreSeenByTheRunAndPutInPlaceWithTheirJournalLines) {
  HoldThreeFiles();
  // The host sees nothing yet; the run sees the held bytes.
  EXPECT_EQ(station_.ReadFile("OUT.TXT"), "old out\r\n");
  EXPECT_EQ(station_.ReadFile("LOG.TXT"), "old log\r\n\x1a");
  EXPECT_FALSE(station_.Exists("NEW.TXT"));
  EXPECT_EQ(OwnFilesLeft(), "");
  EXPECT_TRUE(files_.Names().FileExists("NEW.TXT", "NEW.TXT"));
  HostStat stat;
  ASSERT_TRUE(files_.Names().FileIdentity("LOG.TXT", &stat));
  EXPECT_EQ(stat.size, std::string("old log\r\nmore log\r\n").size());
  files_.OpenText("LOG.TXT", 4, OpenMode::kRead);
  EXPECT_EQ(files_.ReadLine(4), "old log");
  EXPECT_EQ(files_.ReadLine(4), "more log");
  EXPECT_TRUE(files_.AtEndOfData(4));
  files_.CloseChannel(4);
  // A second append in the batch goes on from the held bytes.
  files_.OpenText("NEW.TXT", 3, OpenMode::kAppend);
  files_.WriteLine(3, "second");
  files_.CloseChannel(3);

  files_.Batch().Commit();
  EXPECT_EQ(station_.ReadFile("OUT.TXT"), "new out\r\n");
  EXPECT_EQ(station_.ReadFile("LOG.TXT"), "old log\r\nmore log\r\n");
  EXPECT_EQ(station_.ReadFile("NEW.TXT"), "first\r\nsecond\r\n");
  // The replaced files were swapped with their copies: the old ones wait
  // under the copies' names to be written again, and go at the end.
  std::string swapped_out;
  for (const std::string& name : station_.Names()) {
    if (name.rfind(".vortane-", 0) == 0 && name != JournalName("VORTANE.MSG")) {
      swapped_out += station_.ReadFile(name);
    }
  }
  EXPECT_EQ(swapped_out.size(), std::string("old out\r\nold log\r\n\x1a").size());
  files_.Batch().RemovePool();
  EXPECT_EQ(OwnFilesLeft(), "");
  const JournalContents contents = ReadJournal(JournalBytes());
  ASSERT_EQ(contents.progress.size(), 1u);
  EXPECT_EQ(contents.progress[0], "progress 1");
  ASSERT_EQ(contents.open_batches.size(), 1u);
  EXPECT_EQ(contents.open_batches[0].renames.size(), 3u);
  // Once the renames are durable, the journal says so.
  files_.MakeWrittenDurable();
  EXPECT_FALSE(files_.Batch().NoteDurable());
  EXPECT_TRUE(ReadJournal(JournalBytes()).open_batches.empty());
}

// Any failure before the first rename: every file stays old, the hidden
// copies go and the journal is cut back to before the batch.
TEST_F(FileBatchTest, ADroppedBatchLeavesEveryFileOldAndTheJournalCutBack) {
  const struct {
    const char* what;
    HostCall call;
    int error;
  } cases[] = {
      {"a copy cannot be written", HostCall::kWrite, ENOSPC},
      {"nothing can be flushed", HostCall::kSyncFileSystem, EIO},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    const std::string journal_before =
        station_.Exists(JournalName("VORTANE.MSG")) ? JournalBytes() : std::string();
    HoldThreeFiles();
    host_.FailEvery(each.call, each.error);
    EXPECT_NE(RaisedCode([&] { files_.Batch().Commit(); }), ErrorCode::kNone);
    host_.ClearFaults();
    EXPECT_FALSE(files_.Batch().GoingForward());
    EXPECT_EQ(station_.ReadFile("OUT.TXT"), "old out\r\n");
    EXPECT_EQ(station_.ReadFile("LOG.TXT"), "old log\r\n\x1a");
    EXPECT_FALSE(station_.Exists("NEW.TXT"));
    EXPECT_EQ(OwnFilesLeft(), "");
    // Only the run's token stays, which its first copy wrote.
    const std::string journal_after =
        station_.Exists(JournalName("VORTANE.MSG")) ? JournalBytes() : std::string();
    EXPECT_EQ(journal_after.substr(0, journal_before.size()), journal_before);
    EXPECT_EQ(journal_after.find("begin"), std::string::npos);
    // The dropped batch holds nothing more: the old files are seen again.
    files_.OpenText("OUT.TXT", 1, OpenMode::kRead);
    EXPECT_EQ(files_.ReadLine(1), "old out");
    files_.CloseChannel(1);
  }
}

// An append to a file held in memory writes on its held bytes; a channel
// dropped, or one that fails as its text outgrows the buffer, leaves the
// held text as it was, the marks its text overwrote included.
TEST_F(FileBatchTest, AnAppendDroppedLeavesTheHeldTextAsItWas) {
  const std::string held = "old log\r\nmore log\r\n\x1a\x1a";
  const struct {
    const char* what;
    std::string text;
    bool fails;  // the hidden copy the text needs cannot be made
  } cases[] = {
      {"dropped", "dropped text", false},
      {"dropped once in its copy", std::string(std::size_t{150} * 1024, 'x'), false},
      {"its copy refused", std::string(std::size_t{70} * 1024, 'x'), true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    files_.OpenText("LOG.TXT", 1, OpenMode::kAppend);
    files_.WriteText(1, "more log\r\n\x1a\x1a");
    files_.CloseChannel(1);
    files_.OpenText("LOG.TXT", 1, OpenMode::kAppend);
    if (each.fails) {
      host_.FailEvery(HostCall::kOpen, EACCES);
      EXPECT_NE(RaisedCode([&] { files_.WriteText(1, each.text); }), ErrorCode::kNone);
      host_.ClearFaults();
      EXPECT_NE(RaisedCode([&] { files_.CloseChannel(1); }), ErrorCode::kNone);
    } else {
      files_.WriteText(1, each.text);
      files_.DropChannel(1);
    }
    EXPECT_FALSE(files_.IsOpen(1));
    files_.OpenText("LOG.TXT", 1, OpenMode::kRead);
    EXPECT_EQ(files_.ReadLine(1), "old log");
    EXPECT_EQ(files_.ReadLine(1), "more log");
    files_.CloseChannel(1);
    EXPECT_EQ(files_.Batch().MemoryBytes(), held.size());
    if (each.fails) {
      // A copy that failed spoils the batch: it can only be dropped.
      files_.Batch().Drop();
      continue;
    }
    files_.OpenText("LOG.TXT", 1, OpenMode::kAppend);
    files_.WriteLine(1, "last");
    files_.CloseChannel(1);
    files_.Batch().Commit();
    EXPECT_EQ(station_.ReadFile("LOG.TXT"), "old log\r\nmore log\r\nlast\r\n");
    station_.WriteFile("LOG.TXT", "old log\r\n\x1a");
  }
}

TEST_F(FileBatchTest, AnAppendThroughALinkIsRefused) {
  station_.WriteFile("REAL.TXT", "real\r\n");
  ASSERT_EQ(::symlink(station_.PathOf("REAL.TXT").c_str(), station_.PathOf("LINK.TXT").c_str()), 0);
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("LINK.TXT", 1, OpenMode::kAppend); }),
            kPathFileAccessError);
  EXPECT_FALSE(files_.IsOpen(1));
  // A link that names no file is refused too: the new file would go through it.
  ASSERT_EQ(::symlink(station_.PathOf("GONE.TXT").c_str(), station_.PathOf("DANGLING.TXT").c_str()),
            0);
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("DANGLING.TXT", 1, OpenMode::kAppend); }),
            kPathFileAccessError);
  files_.Batch().Commit();
  EXPECT_EQ(station_.ReadFile("REAL.TXT"), "real\r\n");
  EXPECT_FALSE(station_.Exists("GONE.TXT"));
}

// A replaced file is swapped with its copy, and its old inode is written
// again as the copy of the batch after next, once the swap is durable: the
// third OUT.TXT is the first one's file. The journal says each swap.
TEST_F(FileBatchTest, AReplacedFileIsWrittenAgainOnlyOnceItsSwapIsDurable) {
  const ino_t first = InodeOf("OUT.TXT");
  CommitOut("second out");
  const ino_t second = InodeOf("OUT.TXT");
  CommitOut("third out");
  EXPECT_NE(InodeOf("OUT.TXT"), first);
  EXPECT_NE(InodeOf("OUT.TXT"), second);
  CommitOut("fourth");
  EXPECT_EQ(InodeOf("OUT.TXT"), first);
  // Cut to its new length: the old text was longer.
  EXPECT_EQ(station_.ReadFile("OUT.TXT"), "fourth\r\n");
  const JournalContents contents = ReadJournal(JournalBytes());
  ASSERT_FALSE(contents.open_batches.empty());
  ASSERT_EQ(contents.open_batches.back().renames.size(), 1u);
  EXPECT_TRUE(contents.open_batches.back().renames[0].exchange);
  EXPECT_NE(JournalBytes().find("\nexchange "), std::string::npos);
  EXPECT_NE(OwnFilesLeft(), "");
  files_.Batch().Close();
  EXPECT_EQ(OwnFilesLeft(), "");
}

// What another process does to a swapped-out file before it is written
// again is seen on the file itself, whether the run opens it by its hidden
// name (the station's old file) or writes through the descriptor it kept
// (a copy the run made): one made longer is cut to the new text; one given a
// second name, or moved to a name of its own, keeps its text there and a new
// copy is made.
TEST_F(FileBatchTest, ASwappedOutFileIsJudgedAsItIsWhenWrittenAgain) {
  enum class Change { kLonger, kLinked, kMoved };
  for (const bool own : {false, true}) {
    for (const Change change : {Change::kLonger, Change::kLinked, Change::kMoved}) {
      SCOPED_TRACE(std::string(own ? "the run's copy " : "the station's file ") +
                   (change == Change::kLonger   ? "made longer"
                    : change == Change::kLinked ? "given a second name"
                                                : "moved away"));
      TempStation station;
      station.WriteFile("OUT.TXT", "old out\r\n");
      FaultInjectingHostFiles host{station.Files()};
      TextFiles files{host};
      JournalContents contents;
      ASSERT_EQ(
          files.Batch().OpenJournal(station.Files(), station.PathOf(JournalName("VORTANE.MSG")),
                                    1 << 20, &contents),
          JournalRefusal::kNone);
      files.Batch().Open();
      const auto commit_out = [&files](const std::string& text) {
        files.OpenText("OUT.TXT", 1, OpenMode::kWrite);
        files.WriteLine(1, text);
        files.CloseChannel(1);
        files.Batch().Commit();
      };
      const auto inode_of = [&station](const std::string& name) {
        struct stat info {};
        return ::stat(station.PathOf(name).c_str(), &info) == 0 ? info.st_ino : 0;
      };
      const ino_t first = inode_of("OUT.TXT");
      commit_out("second out");
      const ino_t second = inode_of("OUT.TXT");
      if (own) commit_out("third out");
      const ino_t swapped = own ? second : first;
      const std::string old_text = own ? "second out\r\n" : "old out\r\n";
      std::string pooled;
      for (const std::string& name : station.Names()) {
        if (inode_of(name) == swapped) pooled = name;
      }
      ASSERT_NE(pooled, "");
      const std::string other = change == Change::kLinked ? "TWIN.TXT" : "MOVED.TXT";
      if (change == Change::kLonger) {
        station.WriteFile(pooled, std::string(100, 'x'));
      } else if (change == Change::kLinked) {
        ASSERT_EQ(::link(station.PathOf(pooled).c_str(), station.PathOf(other).c_str()), 0);
      } else {
        ASSERT_EQ(::rename(station.PathOf(pooled).c_str(), station.PathOf(other).c_str()), 0);
      }
      // The swapped-out file is ready for the second commit from here.
      const std::vector<std::string> texts =
          own ? std::vector<std::string>{"fourth out, longer", "fifth out"}
              : std::vector<std::string>{"third out", "fourth out, longer"};
      for (const std::string& text : texts) commit_out(text);
      EXPECT_EQ(station.ReadFile("OUT.TXT"), texts.back() + "\r\n");
      EXPECT_EQ(inode_of("OUT.TXT") == swapped, change == Change::kLonger);
      if (change != Change::kLonger) {
        EXPECT_EQ(station.ReadFile(other), old_text);
      }
      files.Batch().Close();
    }
  }
}

// A file with a second name is renamed over, never swapped: the other name
// would see a later copy's text. Where the file system cannot swap, the copy
// is renamed over the name, and the batch stops asking.
TEST_F(FileBatchTest, NoSwapForALinkedFileOrWhereTheFileSystemCannot) {
  ASSERT_EQ(::link(station_.PathOf("OUT.TXT").c_str(), station_.PathOf("TWIN.TXT").c_str()), 0);
  CommitOut("new out");
  EXPECT_EQ(station_.ReadFile("TWIN.TXT"), "old out\r\n");
  EXPECT_EQ(host_.CallCount(HostCall::kExchange), 0);
  EXPECT_EQ(OwnFilesLeft(), "TWIN.TXT ");
  host_.FailEvery(HostCall::kExchange, EINVAL);
  for (const char* text : {"second", "third"}) CommitOut(text);
  EXPECT_EQ(host_.CallCount(HostCall::kExchange), 1);
  EXPECT_EQ(station_.ReadFile("OUT.TXT"), "third\r\n");
  EXPECT_EQ(OwnFilesLeft(), "TWIN.TXT ");
  EXPECT_EQ(JournalBytes().rfind("\nexchange "), JournalBytes().find("\nexchange "));
}

// Once the renames have begun the batch only goes forward: a failed rename
// leaves the rest, with the journal's lines, for the next run, and nothing
// says the batch is done.
TEST_F(FileBatchTest, AFailedRenameLeavesTheBatchForTheNextRun) {
  HoldThreeFiles();
  host_.FailEvery(HostCall::kRename, EIO);
  host_.FailEvery(HostCall::kExchange, EIO);
  EXPECT_EQ(RaisedFile([&] { files_.Batch().Commit(); }), "OUT.TXT");
  EXPECT_TRUE(files_.Batch().GoingForward());
  EXPECT_NE(RaisedCode([&] { files_.Batch().FinishRenames(); }), ErrorCode::kNone);
  files_.Batch().Drop();
  host_.ClearFaults();
  files_.MakeWrittenDurable();
  EXPECT_FALSE(files_.Batch().NoteDurable());
  const JournalContents contents = ReadJournal(JournalBytes());
  ASSERT_EQ(contents.open_batches.size(), 1u);
  EXPECT_EQ(contents.open_batches[0].renames.size(), 3u);
  EXPECT_EQ(JournalBytes().find(DoneLine()), std::string::npos);
  // The copies the journal names stay beside the old files.
  EXPECT_NE(OwnFilesLeft(), "");
  EXPECT_EQ(station_.ReadFile("OUT.TXT"), "old out\r\n");
}

// Another user who may write the station directory may put something else
// in the place of a held copy between two appends: it is refused, neither
// waited on nor written through, and the batch holds no more of it.
TEST_F(FileBatchTest, AnotherFileInAHeldCopysPlaceIsRefused) {
  const std::string large(std::size_t{200} * 1024, 'a');
  const struct {
    const char* what;
    int (*plant)(const char* outside, const char* copy);
  } cases[] = {
      {"a link", [](const char* outside, const char* copy) { return ::symlink(outside, copy); }},
      {"a second name",
       [](const char* outside, const char* copy) { return ::link(outside, copy); }},
      {"a FIFO", [](const char*, const char* copy) { return ::mkfifo(copy, 0600); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    station_.WriteFile("OUTSIDE.TXT", "outside\r\n");
    files_.OpenText("BIG.TXT", 1, OpenMode::kAppend);
    files_.WriteText(1, large);
    files_.CloseChannel(1);
    const std::string copy = station_.PathOf(OwnFilesLeft().substr(0, OwnFilesLeft().find(' ')));
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    ASSERT_EQ(each.plant(station_.PathOf("OUTSIDE.TXT").c_str(), copy.c_str()), 0);
    EXPECT_EQ(RaisedCode([&] { files_.OpenText("BIG.TXT", 1, OpenMode::kAppend); }),
              kPathFileAccessError);
    EXPECT_EQ(station_.ReadFile("OUTSIDE.TXT"), "outside\r\n");
    files_.Batch().Drop();
    ::unlink(copy.c_str());
    EXPECT_FALSE(station_.Exists("BIG.TXT"));
  }
}

}  // namespace
}  // namespace vortane::testing
