#include "store/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_host_files.h"
#include "support/recording_host_files.h"
#include "support/scratch_directory.h"
#include "textio/values.h"

namespace vortane {
namespace {

using testing::HostCall;
using testing::RecordingHostFiles;
using testing::ScratchDirectory;

const std::string kToken = "0123456789abcdef";
const std::string kCopy = ".vortane-0123456789abcdef-1.tmp";

JournalRename Rename(const std::string& directory, bool exchange) {
  return JournalRename{directory, kCopy, "DATA.001", 120, 0x1234, exchange};
}

JournalAppend Append(const std::string& directory, const std::string& tail) {
  return JournalAppend{directory, "VORTANE.REJ", 300, 290, 40, 0xabcd, 16, 0x5678, tail};
}

// What a reading gives, one item a line, so that two readings compare whole.
std::string Described(const JournalContents& contents) {
  std::string text;
  for (const std::string& line : contents.progress) text += "progress " + line + "\n";
  for (const JournalBatch& batch : contents.open_batches) {
    text += "batch at " + std::to_string(batch.start) + ":";
    for (const JournalRename& rename : batch.renames) {
      text += (rename.exchange ? " exchange " : " rename ") + rename.directory + " " +
              rename.copy_name + " " + rename.target_name + " " + std::to_string(rename.size) +
              " " + std::to_string(rename.digest);
    }
    text += "\n";
  }
  if (const auto& append = contents.open_append) {
    text += "append " + append->directory + " " + append->name + " " +
            std::to_string(append->original_size) + " " + std::to_string(append->length) + " " +
            append->tail + "\n";
  }
  for (const std::string& token : contents.run_tokens) text += "run " + token + "\n";
  text += "good to " + std::to_string(contents.good_length) + "\n";
  return text;
}

// Gives the bytes in pieces of the sizes given, then the rest in one, then
// the end.
std::function<std::string_view()> PiecesOf(std::string_view bytes, std::vector<std::size_t> sizes) {
  return [bytes, sizes, next = std::size_t{0}]() mutable {
    const std::size_t size = next < sizes.size() ? sizes[next++] : bytes.size();
    const std::string_view piece = bytes.substr(0, size);
    bytes.remove_prefix(piece.size());
    return piece;
  };
}

// Lines of every kind a run writes: a committed batch and one not yet in
// place, an append being written, and progress lines between them.
const std::string kLines = RunLine(kToken) + JournalLine("pass 1") +
                           BatchLines(JournalLine("file 2"), {Rename("", false)}) + DoneLine() +
                           BatchLines(JournalLine("file 3"), {Rename("MSG\\DATA\\", true)}) +
                           AppendBeginsLine(Append("", "tail")) + JournalLine("aside 4");

// A journal read in pieces, cut anywhere, reads as the whole does: up to a
// line torn at the end, or up to a damaged line in the middle.
TEST(JournalTest, AJournalCutAnywhereReadsAsTheWhole) {
  const std::string torn = JournalLine("file 5");
  std::string damaged = JournalLine("file 5");
  damaged[5] = '6';
  const std::string batch_start = std::to_string(kLines.find("begin", kLines.find(DoneLine())));
  const std::string trusted =
      "progress pass 1\nprogress file 2\nprogress file 3\nprogress aside 4\n"
      "batch at " +
      batch_start + ": exchange MSG\\DATA\\ " + kCopy + " DATA.001 120 4660\n" +
      "append  VORTANE.REJ 300 40 tail\nrun " + kToken + "\ngood to " +
      std::to_string(kLines.size()) + "\n";
  for (const std::string& journal :
       {kLines + torn.substr(0, torn.size() - 3), kLines + damaged + JournalLine("aside 7")}) {
    EXPECT_EQ(Described(ReadJournal(journal)), trusted);
    for (std::size_t cut = 1; cut <= journal.size(); ++cut) {
      EXPECT_EQ(Described(ReadJournal(PiecesOf(journal, {cut}))), trusted) << "cut at " << cut;
      std::vector<std::size_t> equal(journal.size() / cut + 1, cut);
      EXPECT_EQ(Described(ReadJournal(PiecesOf(journal, equal))), trusted) << "pieces of " << cut;
    }
  }
  EXPECT_EQ(ReadJournal(kLines + "file").size, kLines.size() + 4);
}

// The longest lines a run writes, which name a directory of the longest
// text, are read; a line longer than any a run writes ends what is trusted,
// however it is checked.
TEST(JournalTest, ALineLongerThanAnyARunWritesEndsWhatIsTrusted) {
  const std::string directory(kTextLimit, 'D');
  const std::string longest = BatchLines("", {Rename(directory, false)}) +
                              AppendBeginsLine(Append(directory, std::string(128, 't')));
  const JournalContents read = ReadJournal(longest);
  ASSERT_EQ(read.open_batches.size(), 1u);
  EXPECT_EQ(read.open_batches[0].renames.at(0).directory, directory);
  ASSERT_TRUE(read.open_append);
  EXPECT_EQ(read.open_append->directory, directory);
  EXPECT_EQ(read.good_length, longest.size());

  const std::string journal = JournalLine("pass 1") +
                              JournalLine("pass " + std::string(4 * kTextLimit, '2')) +
                              JournalLine("pass 3");
  const JournalContents cut = ReadJournal(PiecesOf(journal, {1000, 1000}));
  EXPECT_EQ(cut.progress, std::vector<std::string>{"pass 1"});
  EXPECT_EQ(cut.good_length, JournalLine("pass 1").size());
}

// Bytes that hold no line, 64 MiB of them after a line, are asked for no
// further than the longest line a run writes reaches.
TEST(JournalTest, WhatHoldsNoLineIsNotReadOn) {
  for (const char byte : {'\0', 'x'}) {
    const std::string filler(std::size_t{64} * 1024, byte);
    const std::string start = JournalLine("pass 1");
    int pieces = 0;
    const JournalContents contents = ReadJournal([&]() -> std::string_view {
      if (++pieces > 1024) return {};
      return pieces == 1 ? std::string_view(start) : std::string_view(filler);
    });
    EXPECT_EQ(contents.progress, std::vector<std::string>{"pass 1"}) << int{byte};
    EXPECT_LE(pieces, 4) << int{byte};
  }
}

// A journal file of a gigabyte past its one line, sparse, is read a few
// pieces far; the first append cuts off everything past that line.
TEST(JournalTest, AHugeJournalFileIsReadOnlyToItsFirstLineThatIsNotWhole) {
  const ScratchDirectory directory("vortane-journal");
  const std::string run = RunLine(kToken);
  directory.WriteFile("journal", run);
  std::filesystem::resize_file(directory.PathOf("journal"), std::uint64_t{1} << 30);
  PosixHostFiles posix;
  RecordingHostFiles host(posix);
  JournalFile journal(host);
  JournalContents contents;

  ASSERT_EQ(journal.Open(directory.PathOf("journal"), std::uint64_t{2} << 30, &contents),
            JournalRefusal::kNone);

  EXPECT_EQ(contents.run_tokens, std::vector<std::string>{kToken});
  EXPECT_LE(host.CallCount(HostCall::kRead), 3);
  journal.Append(DoneLine());
  journal.Close();
  EXPECT_EQ(directory.ReadFile("journal"), run + DoneLine());
}

}  // namespace
}  // namespace vortane
