#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "support/fault_injecting_host_files.h"
#include "support/raised_code.h"
#include "support/temp_station.h"
#include "textio/commit_note.h"
#include "textio/text_files.h"

namespace vortane::testing {
namespace {

class BatchTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, OpenMode mode, const std::string& line) {
    files_.OpenText(name, 2, mode);
    files_.WriteLine(2, line);
    files_.CloseChannel(2);
  }
  std::string Read(const std::string& name) {
    std::string text;
    files_.OpenText(name, 1, OpenMode::kRead);
    while (!files_.AtEndOfData(1)) text += files_.ReadLine(1) + "|";
    files_.CloseChannel(1);
    return text;
  }
  std::vector<std::string> HiddenFiles() {
    std::vector<std::string> names;
    for (const auto& name : station_.Names("")) {
      if (name.front() == '.') names.push_back(name);
    }
    return names;
  }
  void Commit(const std::string& record_bytes = "") {
    files_.WriteBatch(station_.PathOf(".record"), 0, record_bytes);
    files_.MakeBatchDurable();
    if (!record_bytes.empty()) station_.WriteFile(".record", record_bytes);
    files_.PutBatchInPlace();
  }

  TempStation station_;
  FaultInjectingHostFiles host_{station_.Files()};
  TextFiles files_{host_};
};

// While the batch is open, the host sees nothing of its files; the run sees
// the held bytes, by look-up, reading and appending, as if they were written.
TEST_F(BatchTest, HeldFilesAreSeenByTheRunAndPutInPlaceTogether) {
  station_.WriteFile("LASTDATA", " 4\r\n");
  station_.WriteFile("DATA0.IDX", ".001 < A,  x\r\n\x1a\x1a\x1a");
  files_.OpenBatch();
  Write("LASTDATA", OpenMode::kWrite, " 5");
  Write("DATA.005", OpenMode::kWrite, "body");
  Write("DATA0.IDX", OpenMode::kAppend, ".005 < B,  y");
  Write("DATA0.IDX", OpenMode::kAppend, ".006 < C,  z");
  const long calls = host_.CallCount();
  EXPECT_TRUE(files_.FileExists("DATA.005", "DATA.005"));
  EXPECT_EQ(Read("LASTDATA"), " 5|");
  EXPECT_EQ(host_.CallCount(), calls);
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_FALSE(station_.Exists("DATA.005"));

  Commit(".record bytes\n");
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 5\r\n");
  EXPECT_EQ(station_.ReadFile("DATA.005"), "body\r\n");
  // Appended from the first end-of-file mark, as an append in place would.
  EXPECT_EQ(station_.ReadFile("DATA0.IDX"), ".001 < A,  x\r\n.005 < B,  y\r\n.006 < C,  z\r\n");
  // The note stays until a flush has made the renames durable.
  ASSERT_EQ(HiddenFiles().size(), 2u);
  files_.MakeWrittenDurable();
  files_.RemoveFinishedNotes();
  EXPECT_EQ(HiddenFiles(), std::vector<std::string>{".record"});
}

// Text from the radio never lands in the file a link names.
TEST_F(BatchTest, AnAppendThroughALinkIsRefused) {
  station_.WriteFile("OUTSIDE", ".001 < A,  x\r\n");
  ASSERT_EQ(::symlink(station_.PathOf("OUTSIDE").c_str(), station_.PathOf("DATA0.IDX").c_str()), 0);
  files_.OpenBatch();
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("DATA0.IDX", 2, OpenMode::kAppend); }),
            kPathFileAccessError);
  EXPECT_EQ(station_.ReadFile("OUTSIDE"), ".001 < A,  x\r\n");
}

TEST_F(BatchTest, ADroppedBatchLeavesEveryFileAsItWas) {
  station_.WriteFile("LASTDATA", " 4\r\n");
  files_.OpenBatch();
  Write("LASTDATA", OpenMode::kWrite, " 5");
  // Larger than a buffer: written to its hidden file before the commit.
  Write("DATA.005", OpenMode::kWrite, std::string(100000, 'b'));
  files_.WriteBatch(station_.PathOf(".record"), 0, "entries\n");
  files_.DropBatch();
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_FALSE(station_.Exists("DATA.005"));
  EXPECT_TRUE(HiddenFiles().empty());
}

// What an ended run's note stands for is finished by the next run: the record
// gets its bytes unless it has them or has moved on, the hidden files that are
// still there take their names.
TEST_F(BatchTest, TheNextRunFinishesABatchFromItsNote) {
  struct Case {
    const char* name;
    std::string record_before;
    std::string record_after;
  };
  const std::vector<Case> cases = {
      {"record without the entries", "old\n", "old\nnew\n"},
      {"record with a torn part of them", "old\nne", "old\nnew\n"},
      {"record with them", "old\nnew\n", "old\nnew\n"},
      {"record that moved on", "old\nnew\nlater\n", "old\nnew\nlater\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    TempStation station;
    station.WriteFile(".vortane-1-2-3-1.tmp", "new counter\r\n");
    station.WriteFile("LASTDATA", "old counter\r\n");
    station.WriteFile("DATA.001", "filed before\r\n");
    station.WriteFile(".record", each.record_before);
    CommitNote note;
    note.renames = {{station.PathOf(".vortane-1-2-3-1.tmp"), station.PathOf("LASTDATA")},
                    {station.PathOf(".vortane-1-2-3-2.tmp"), station.PathOf("DATA.001")}};
    note.record_path = station.PathOf(".record");
    note.record_offset = 4;
    note.record_bytes = "new\n";
    station.WriteFile(CommitNoteName("1-2-3", 1), EncodeCommitNote(note));
    TextFiles files(station.Files());
    files.ClearLeftovers("");
    EXPECT_EQ(station.ReadFile("LASTDATA"), "new counter\r\n");
    EXPECT_EQ(station.ReadFile("DATA.001"), "filed before\r\n");
    EXPECT_EQ(station.ReadFile(".record"), each.record_after);
    EXPECT_FALSE(station.Exists(CommitNoteName("1-2-3", 1)));
  }
}

TEST(CommitNoteTest, OnlyAWholeCheckedNoteIsRead) {
  CommitNote note;
  note.renames = {{"/s/.vortane-1.tmp", "/s/LAST DATA"}, {"/s/m/.vortane-2.tmp", "/s/m/A:B\n"}};
  note.record_path = "/s/.vortane-progress-X";
  note.record_offset = 77;
  note.record_bytes = std::string("line\n\0\xff", 7);
  const std::string bytes = EncodeCommitNote(note);
  const auto read = DecodeCommitNote(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->renames.size(), 2u);
  EXPECT_EQ(read->renames[1].to, "/s/m/A:B\n");
  EXPECT_EQ(read->record_offset, 77u);
  EXPECT_EQ(read->record_bytes, note.record_bytes);
  for (const std::string& damaged :
       {bytes.substr(0, bytes.size() - 1), bytes.substr(0, bytes.size() / 2),
        std::string(bytes).replace(30, 1, "x"), std::string()}) {
    EXPECT_FALSE(DecodeCommitNote(damaged));
  }
}

}  // namespace
}  // namespace vortane::testing
