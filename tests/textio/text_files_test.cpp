/*
 * Exercises the text file layer against real files in a temporary directory: reading lines,
 * writing and appending text, looking up and deleting names, and batches. A test puts bytes on the
 * host, drives a numbered channel through open, read or write and close, then compares the bytes,
 * names or raised codes that result. Written text reaches its file at the close, or at the commit
 * when a batch is open, so the file contents are checked after that step. The host layer in
 * between counts calls, which lets some tests bound the work done as well as its result.
 */
#include "textio/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/posix_host_files.h"
#include "support/fault_injecting_host_files.h"
#include "support/raised_code.h"
#include "support/temp_station.h"

namespace vortane::testing {
namespace {

using namespace std::string_literals;

// The channel that ReadAll opens stays open, so a test can go on to ask about its end or its
// identity, and must close it before using channel 1 for another file.
class TextFilesTest : public ::testing::Test {
 protected:
  // Every line of a file, read until the end-of-file test says yes.
  std::vector<std::string> ReadAll(const std::string& name) {
    std::vector<std::string> lines;
    files_.OpenText(name, 1, OpenMode::kRead);
    while (!files_.AtEndOfData(1)) lines.push_back(files_.ReadLine(1));
    return lines;
  }

  // The order of these three matters: each is built on the one before, and members are destroyed
  // in reverse, so the host files outlive the channels that use them.
  TempStation station_;
  FaultInjectingHostFiles host_{station_.Files()};
  TextFiles files_{host_};
};

// One input with the exact lines expected from it. No lines at all and one empty line are
// different results: "" gives the first, CR LF the second.
struct ReadCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// Bytes and the lines they read as.
std::vector<ReadCase> LineEndCases() {
  // A CR ends a line, with or without an LF after it, while an LF alone is text. A CR straight
  // after such an LF is text too: in "A\n\r\r\nB" the first CR is kept and the second, with its
  // LF, ends the line. NUL bytes are dropped but still count as data, so two of them read as one
  // empty line. Byte 0x1A ends the data. Literals are split after \x1a because a following A or B
  // would be taken as a further hex digit.
  return {
      {"A\r\nB", {"A", "B"}},
      {"A\r\n\r\n", {"A", ""}},
      {"", {}},
      {"\x1a"
       "A\r\n",
       {}},
      {"A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"A\nB\n", {"A\nB\n"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\rB\r\n", {"A", "B"}},
      {"A\0B\0\r\n"s, {"AB"}},
      {"A\n\r\r\nB", {"A\n\r", "B"}},
      {"A\r", {"A"}},
      {"A\r\rB", {"A", "", "B"}},
      {"A\r\x1a", {"A"}},
      {"AB\x1a\r\n", {"AB"}},
      {"\r\n", {""}},
      {"\0\0"s, {""}},
  };
}

TEST_F(TextFilesTest, ReadsLinesByTheLineEndRules) {
  for (const auto& each : LineEndCases()) {
    SCOPED_TRACE(::testing::PrintToString(each.bytes));
    station_.WriteFile("INPUT.TXT", each.bytes);
    // ReadAll stops when the end test says yes, so the two checks after it show that the end
    // holds: asking again changes nothing, and reading on raises a code instead of giving an empty
    // line.
    EXPECT_EQ(ReadAll("INPUT.TXT"), each.lines);
    EXPECT_TRUE(files_.AtEndOfData(1));
    EXPECT_EQ(RaisedCode([&] { files_.ReadLine(1); }), kInputPastEndOfFile);
    files_.CloseChannel(1);
  }
}

// Bytes in memory read as a file of them does, asking nothing of the host,
// and the channel names no file another may conflict with.
TEST_F(TextFilesTest, BytesInMemoryReadAsAFileOfThem) {
  station_.WriteFile("INPUT.TXT", "A\r\n");
  // Channel 2 holds INPUT.TXT for appending through the whole loop, so a channel in memory that
  // claimed a file name would have something to conflict with.
  files_.OpenText("INPUT.TXT", 2, OpenMode::kAppend);
  // Taken after the opening above, whose own host calls must not count; the total has to be
  // unchanged once every case has been read.
  const long calls = host_.CallCount();
  for (const auto& each : LineEndCases()) {
    SCOPED_TRACE(::testing::PrintToString(each.bytes));
    files_.OpenInMemory(each.bytes, 1);
    std::vector<std::string> lines;
    while (!files_.AtEndOfData(1)) lines.push_back(files_.ReadLine(1));
    EXPECT_EQ(lines, each.lines);
    EXPECT_EQ(RaisedCode([&] { files_.ReadLine(1); }), kInputPastEndOfFile);
    files_.CloseChannel(1);
  }
  EXPECT_EQ(host_.CallCount(), calls);
  // Channel 2 is still open for appending here, and a channel in use cannot be taken over by bytes
  // in memory either.
  EXPECT_EQ(RaisedCode([&] { files_.OpenInMemory("x", 2); }), kFileAlreadyOpen);
  files_.CloseAll();
}

TEST_F(TextFilesTest, TheEndTestIsNoWhileOnlyLineEndsAreLeft) {
  station_.WriteFile("INPUT.TXT", "A\r\n\r\n");
  files_.OpenText("INPUT.TXT", 1, OpenMode::kRead);
  EXPECT_EQ(files_.ReadLine(1), "A");
  // What is left is a lone CR LF, which is still one empty line to be read. An end test that
  // skipped line ends would lose it.
  EXPECT_FALSE(files_.AtEndOfData(1));
  EXPECT_EQ(files_.ReadLine(1), "");
  EXPECT_TRUE(files_.AtEndOfData(1));
}

TEST_F(TextFilesTest, AnEndOfFileMarkIsNeverConsumed) {
  station_.WriteFile("INPUT.TXT",
                     "A\x1a\x1a"
                     "B\r\n");
  files_.OpenText("INPUT.TXT", 1, OpenMode::kRead);
  EXPECT_EQ(files_.ReadLine(1), "A");
  // Repeated because the mark must stay where it is: if a failed read or an end test stepped over
  // it, a later round would find the second mark or the "B" behind it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(files_.AtEndOfData(1));
    EXPECT_EQ(RaisedCode([&] { files_.ReadLine(1); }), kInputPastEndOfFile);
  }
}

TEST_F(TextFilesTest, LinesUpTo32767BytesAndNoLonger) {
  // The first line has exactly the greatest length, its CR LF not counted. The second is over it
  // and raises a code, where ReadCutLine would shorten it.
  station_.WriteFile("INPUT.TXT", std::string(32767, 'x') + "\r\n" + std::string(40000, 'y'));
  files_.OpenText("INPUT.TXT", 1, OpenMode::kRead);
  EXPECT_EQ(files_.ReadLine(1), std::string(32767, 'x'));
  EXPECT_EQ(RaisedCode([&] { files_.ReadLine(1); }), kIllegalFunctionCall);
}

// A line of any length is read in bounded room: what lies past the longest
// text is dropped, and the line still ends where its bytes say.
TEST_F(TextFilesTest, CutReadingDropsWhatLiesPastTheLongestText) {
  const std::string longest(32767, 'x');
  // The offsets in a FileLine count from the start of the file, not of the line. This line takes
  // 100000 + 2 bytes, so it is cut at 32767 and ends at 100002, where the next one begins.
  const std::string first = std::string(100000, 'a') + "\r\n";
  // The LF and the CR after it lie beyond the cut; that CR ends no line.
  const std::string second = longest + "\n\ryy\r\n";
  station_.WriteFile("INPUT.TXT", first + second + "next\r\n");
  files_.OpenText("INPUT.TXT", 1, OpenMode::kRead);

  FileLine line = files_.ReadCutLine(1);
  EXPECT_EQ(line.text, std::string(32767, 'a'));
  EXPECT_EQ(line.cut_at, 32767u);
  EXPECT_EQ(line.end, first.size());
  line = files_.ReadCutLine(1);
  EXPECT_EQ(line.text, longest);
  EXPECT_EQ(line.begin, first.size());
  EXPECT_EQ(line.cut_at, first.size() + longest.size());
  EXPECT_EQ(line.end, first.size() + second.size());
  line = files_.ReadCutLine(1);
  EXPECT_EQ(line.text, "next");
  // A line that fits reports kNotCut rather than an offset, which sets it apart from a line cut
  // exactly at its end.
  EXPECT_EQ(line.cut_at, kNotCut);
  EXPECT_TRUE(files_.AtEndOfData(1));
}

TEST_F(TextFilesTest, ALineEndSplitAcrossTwoHostReads) {
  // Two lines of 32767 bytes fill the first 64 KiB read but for "A" CR; its LF
  // comes with the next read.
  const std::string line(32765, 'x');
  station_.WriteFile("INPUT.TXT", line + "\r\n" + line + "\r\nA\r\nB");
  EXPECT_EQ(ReadAll("INPUT.TXT"), (std::vector<std::string>{line, line, "A", "B"}));
}

TEST_F(TextFilesTest, BinaryBytesComeBackAsWritten) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    // Left out are the four bytes with a part in the reading rules: NUL, LF, CR and the end mark.
    // The other 252, those above 127 included, must come back unchanged as one line.
    if (b != 0 && b != 10 && b != 13 && b != 26) bytes += static_cast<char>(b);
  }
  station_.WriteFile("INPUT.BIN", bytes + bytes);
  EXPECT_EQ(ReadAll("INPUT.BIN"), (std::vector<std::string>{bytes + bytes}));
}

TEST_F(TextFilesTest, ReadingIsBufferedNotOneHostCallPerLine) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "Line number " + std::to_string(i) + "\r\n";
  station_.WriteFile("MANY.TXT", bytes);
  EXPECT_EQ(ReadAll("MANY.TXT").size(), 20000u);
  // The lines come to 368890 bytes, so the bound is 5 + 2 = 7 reads: five full ones of 64 KiB, one
  // for the rest and one that finds the end.
  EXPECT_LE(host_.CallCount(HostCall::kRead), static_cast<long>(bytes.size() / 65536 + 2));
}

TEST_F(TextFilesTest, WritesTextsZonesAndLineEnds) {
  files_.OpenText("OUT.TXT", 5, OpenMode::kWrite);
  // A zone is 14 columns wide: these 10 characters are followed by 4 spaces, and the next text
  // starts at column 14.
  files_.WriteZoned(5, "03-14-1994");
  files_.WriteLine(5, "12:05:00");
  files_.WriteZoned(5,
                    "\x07\x07"
                    "ABC");  // bytes below 32 take no column
  // A text that fills its zone exactly is followed by a whole empty zone, 14 more spaces, so that
  // it never touches the next text.
  files_.WriteZoned(5, std::string(14, 'z'));
  // The CR sets the column back to the start, so only "y" counts afterwards and the empty zoned
  // text below adds 13 spaces, not 12.
  files_.WriteText(5, "x\ry");
  files_.WriteZoned(5, "");
  // NUL and 0x1A are written as they are, though reading gives them a meaning, and closing adds no
  // end mark of its own.
  files_.WriteText(5, "\0\x1a\r\n"s);
  files_.CloseChannel(5);
  EXPECT_EQ(station_.ReadFile("OUT.TXT"),
            "03-14-1994    12:05:00\r\n"
            "\x07\x07"
            "ABC           zzzzzzzzzzzzzz              x\ry             \0\x1a\r\n"s);
}

TEST_F(TextFilesTest, WritingReplacesTheFileOnlyWhenClosed) {
  station_.WriteFile("LASTDATA", " 4\r\n");
  files_.OpenText("LASTDATA", 2, OpenMode::kWrite);
  files_.WriteLine(2, " 5");
  // Until the close, the new text lives in a separate hidden file, so anyone reading LASTDATA
  // meanwhile sees the old contents whole.
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 4\r\n");
  EXPECT_EQ(files_.Names().LookUpName("*.*"), "LASTDATA");  // the hidden file is never seen
  files_.CloseChannel(2);
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 5\r\n");
  // The listing shows dot files too, so this also proves that the hidden file is gone after the
  // close.
  EXPECT_EQ(station_.Listing(), "LASTDATA\n");
}

TEST_F(TextFilesTest, OpeningForWritingAndClosingAtOnceLeavesAnEmptyFile) {
  station_.WriteFile("OLD.TXT", "old\r\n");
  files_.OpenText("OLD.TXT", 2, OpenMode::kWrite);
  files_.CloseChannel(2);
  // A file that does not exist yet is created under its name in upper case, whatever the case it
  // was opened with; appending creates a missing file as well.
  files_.OpenText("new.txt", 2, OpenMode::kWrite);
  files_.CloseChannel(2);
  files_.OpenText("NEWER.TXT", 2, OpenMode::kAppend);
  files_.CloseChannel(2);
  EXPECT_EQ(station_.Listing(), "NEW.TXT\nNEWER.TXT\nOLD.TXT\n");
  EXPECT_EQ(station_.ReadFile("OLD.TXT"), "");
}

TEST_F(TextFilesTest, AnExistingFileInAnotherCaseIsUsedNotDoubled) {
  station_.WriteFile("lastdata", " 4\r\n");
  station_.WriteFile("zeltdata.out", "old\r\n");
  files_.OpenText("LASTDATA", 2, OpenMode::kWrite);
  files_.WriteLine(2, " 5");
  files_.CloseChannel(2);
  files_.OpenText("ZELTDATA.OUT", 5, OpenMode::kAppend);
  files_.WriteLine(5, "new");
  files_.CloseChannel(5);
  // The spelling on disk wins over the one in the call, both when a file is replaced and when it
  // is appended to. Otherwise a second file differing only in case would appear beside the first.
  EXPECT_EQ(station_.Listing(), "lastdata\nzeltdata.out\n");
  EXPECT_EQ(station_.ReadFile("lastdata"), " 5\r\n");
  EXPECT_EQ(station_.ReadFile("zeltdata.out"), "old\r\nnew\r\n");
}

TEST_F(TextFilesTest, AnAppendedTextReachesTheFileInOneWriteAtTheClose) {
  files_.OpenText("ERROR.LOG", 6, OpenMode::kAppend);
  files_.WriteText(6, std::string(511, 'a'));
  files_.WriteText(6, "bc");
  files_.WriteText(6, std::string(2000, 'd'));
  EXPECT_EQ(station_.ReadFile("ERROR.LOG"), "");
  // The three texts, 2513 bytes in all, are held by the channel; the count must be read before the
  // close, which makes the single write.
  EXPECT_EQ(host_.CallCount(HostCall::kWrite), 0);
  files_.CloseChannel(6);
  EXPECT_EQ(host_.CallCount(HostCall::kWrite), 1);
  EXPECT_EQ(station_.ReadFile("ERROR.LOG"), std::string(511, 'a') + "bc" + std::string(2000, 'd'));
}

// The append point is the offset of the first end mark near the end of the file, or the file's
// length if there is none. New text goes over the old bytes from there and does not cut off what
// lies beyond it.
struct AppendCase {
  std::string before;
  std::string after;
  std::uint64_t append_point;
};

// In place, and in a batch on a copy of the file; the channel tells where
// it appends and the old bytes it writes over.
TEST_F(TextFilesTest, AppendingBeginsAtTheAppendPoint) {
  // In "A\x1aBCDEF" the mark is at 1, so the three bytes X CR LF replace the mark, B and C, and
  // DEF stays. With 300 bytes before the mark, they replace it and two of the ten b's, leaving
  // eight. In the last case the mark is 201 bytes before the end, so the text goes to offset 202.
  const std::vector<AppendCase> cases = {
      {"", "X\r\n", 0},
      {"A\r\n", "A\r\nX\r\n", 3},
      {"A\r\n\x1a", "A\r\nX\r\n", 3},
      {"A\x1a"
       "BCDEF",
       "AX\r\nDEF", 1},
      {"A\x1a\x1a", "AX\r\n", 1},
      {std::string(300, 'a') + "\x1a" + std::string(10, 'b'),
       std::string(300, 'a') + "X\r\n" + std::string(8, 'b'), 300},
      // A mark more than 128 bytes before the end is not looked at.
      {"A\x1a" + std::string(200, 'b'), "A\x1a" + std::string(200, 'b') + "X\r\n", 202},
  };
  for (const bool in_batch : {false, true}) {
    for (const auto& each : cases) {
      SCOPED_TRACE(::testing::PrintToString(each.before) + (in_batch ? " in a batch" : ""));
      station_.WriteFile("DATA0.IDX", each.before);
      if (in_batch) files_.Batch().Open();
      files_.OpenText("DATA0.IDX", 2, OpenMode::kAppend);
      const AppendPoint point = files_.AppendPointOf(2);
      EXPECT_EQ(point.offset, each.append_point);
      // The old bytes run from the append point to the end of the file, not just as far as the new
      // text will reach, and are asked for before anything is written.
      EXPECT_EQ(point.old_bytes, each.before.substr(each.append_point));
      files_.WriteLine(2, "X");
      files_.CloseChannel(2);
      if (in_batch) {
        // Inside a batch, closing the channel changes only the copy; the commit puts it in place,
        // so it must come before the file is read back.
        files_.Batch().Commit();
        files_.Batch().Close();
      }
      EXPECT_EQ(station_.ReadFile("DATA0.IDX"), each.after);
    }
  }
}

TEST_F(TextFilesTest, LookUpGivesTheStoredUpperCaseName) {
  station_.WriteFile("LASTDATA", " 1\r\n");
  station_.WriteFile("bbs/data/data0.idx", "");
  station_.MakeDirectory("DATA1.IDX");
  EXPECT_EQ(files_.Names().LookUpName("lastdata"), "LASTDATA");
  // FileExists compares the bare name, case and all, with the upper-case name the look-up gives.
  // "lastdata" finds LASTDATA but is not equal to it, and for the same reason the pattern LASTDAT?
  // below matches a file and still does not exist.
  EXPECT_FALSE(files_.Names().FileExists("lastdata", "lastdata"));
  EXPECT_TRUE(files_.Names().FileExists("LASTDATA", "LASTDATA"));
  // The answer is the bare name without its directory, in upper case although both are stored in
  // lower case on the host.
  EXPECT_EQ(files_.Names().LookUpName("BBS\\DATA\\DATA0.IDX"), "DATA0.IDX");
  EXPECT_TRUE(files_.Names().FileExists("BBS/DATA/DATA0.IDX", "DATA0.IDX"));
  EXPECT_EQ(files_.Names().LookUpName("DATA1.IDX"), "");  // a directory is no ordinary file
  EXPECT_EQ(files_.Names().LookUpName("NOSUCH\\DATA0.IDX"), "");
  EXPECT_EQ(files_.Names().LookUpName("MISSING"), "");
  EXPECT_FALSE(files_.Names().FileExists("LASTDAT?", "LASTDAT?"));
}

TEST_F(TextFilesTest, DeletesOneFileOrEveryMatch) {
  station_.WriteFile("ZELTDATA.MSG", "x");
  station_.WriteFile("DATA.001", "1");
  station_.WriteFile("data.002", "2");
  station_.WriteFile("DATA.IDX", "i");
  files_.DeleteFiles("zeltdata.msg");
  files_.DeleteFiles("DATA.00?");
  EXPECT_EQ(station_.Listing(), "DATA.IDX\n");
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("ZELTDATA.MSG"); }), kFileNotFound);
  // Deleting in a missing directory raises the same code as a missing file, whereas opening a file
  // there for reading raises kPathNotFound.
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("NOSUCH\\X"); }), kFileNotFound);
}

TEST_F(TextFilesTest, HostNamesAreMatchedWithoutRegardToCase) {
  station_.MakeDirectory("bbs/Data");
  files_.OpenText("BBS\\DATA\\DATA.001", 4, OpenMode::kWrite);
  files_.WriteLine(4, "one");
  files_.CloseChannel(4);
  // The directory keeps its mixed-case spelling, while the new file inside it gets an upper-case
  // name.
  EXPECT_EQ(station_.ReadFile("bbs/Data/DATA.001"), "one\r\n");
  EXPECT_EQ(station_.Listing("bbs/Data"), "DATA.001\n");
  files_.OpenText("bbs/data/data.001", 1, OpenMode::kRead);
  // The conflict is found by the file meant, not by the spelling: channel 1 opened it in lower
  // case with forward slashes. An open file cannot be deleted either, until CloseAll lets it go.
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("Bbs\\DATA\\DATA.001", 2, OpenMode::kWrite); }),
            kFileAlreadyOpen);
  EXPECT_EQ(RaisedCode([&] { files_.DeleteFiles("BBS\\DATA\\DATA.001"); }), kFileAlreadyOpen);
  files_.CloseAll();
  files_.DeleteFiles("BBS\\DATA\\data.001");
  EXPECT_EQ(station_.Listing("bbs/Data"), "");
}

TEST_F(TextFilesTest, EntriesThatAreNoVisibleNameAreNeverSeen) {
  station_.WriteFile(".hidden", "");
  // Visible names have at most eight characters, one dot and three more. Longer names and names
  // with two dots are passed over, not shortened, which is why LONGFILE.TXT finds nothing below.
  station_.WriteFile("longfilename.txt", "");
  station_.WriteFile("a.b.c", "");
  station_.WriteFile("REAL.TXT", "real\r\n");
  ::symlink("REAL.TXT", station_.PathOf("LINK.TXT").c_str());
  ::symlink("NOWHERE", station_.PathOf("DANGLING.TXT").c_str());
  station_.MakeDirectory("SUB");
  EXPECT_EQ(files_.Names().LookUpName("*.*"), "LINK.TXT");
  EXPECT_EQ(files_.Names().LookUpName("LINK.TXT"),
            "LINK.TXT");  // a link to an ordinary file is one
  EXPECT_EQ(files_.Names().LookUpName("DANGLING.TXT"), "");
  EXPECT_EQ(files_.Names().LookUpName("SUB"), "");
  EXPECT_EQ(files_.Names().LookUpName("LONGFILE.TXT"), "");
  // A pattern deletes only what a look-up could find. REAL.TXT and the link to it go; the dangling
  // link, the directory and the names that do not fit stay.
  files_.DeleteFiles("*.*");
  EXPECT_EQ(station_.Listing(), ".hidden\nDANGLING.TXT\nSUB\na.b.c\nlongfilename.txt\n");
}

TEST_F(TextFilesTest, LookUpStatsTheExactNameBeforeListingTheDirectory) {
  station_.MakeDirectory("BBS/DATA");
  for (int i = 0; i < 300; ++i) station_.WriteFile("BBS/DATA/DATA." + std::to_string(i), "");
  station_.WriteFile("BBS/DATA/DATA0.IDX", "");
  station_.WriteFile("BBS/DATA/data1.idx", "");
  EXPECT_TRUE(files_.Names().FileExists("BBS\\DATA\\DATA0.IDX", "DATA0.IDX"));
  // The name is stored just as asked for, so a stat settles it and the 300 other entries are not
  // listed.
  EXPECT_EQ(host_.CallCount(HostCall::kListDirectory), 0);
  EXPECT_TRUE(files_.Names().FileExists("BBS\\DATA\\DATA1.IDX", "DATA1.IDX"));
  // DATA1.IDX is stored in lower case, so the exact name misses and one listing is needed to find
  // it.
  EXPECT_EQ(host_.CallCount(HostCall::kListDirectory), 1);
}

// A look-up that found a file the batch holds is answered again from what
// it found only while the look-up would find the same: once the batch is put
// in place, or the directories known are forgotten, the host is asked.
TEST_F(TextFilesTest, ALookUpOfAHeldFileHoldsWhileItWouldFindTheSame) {
  // Recalling answers may save work but must not change any result, so the same steps run with it
  // on and off, each time in a fresh station because the directories are renamed on the way.
  for (const bool recall : {true, false}) {
    SCOPED_TRACE(recall ? "answers recalled" : "every look-up made");
    TempStation station;
    station.MakeDirectory("BBS/DATA");
    TextFiles files(station.Files());
    files.Names().RecallAnswers(recall);
    const auto exists = [&](const char* name, const char* bare_name) {
      return files.Names().FileExists(name, bare_name);
    };
    files.Batch().Open();
    files.OpenText("BBS\\DATA\\DATA0.IDX", 2, OpenMode::kWrite);
    files.WriteLine(2, "x");
    files.CloseChannel(2);
    // The second round is the one that could be answered from memory. The two near misses check
    // that an answer belongs to both names given: the same file with another bare name, and a path
    // that is merely the beginning of the held one.
    for (int again = 0; again < 2; ++again) {
      EXPECT_TRUE(exists("BBS\\DATA\\DATA0.IDX", "DATA0.IDX"));
      EXPECT_FALSE(exists("BBS\\DATA\\DATA0.IDX", "DDATA0.IDX"));
      EXPECT_FALSE(exists("BBS\\D", "D"));
    }
    // The directory goes, and a failed opening there makes the run find its
    // directories anew.
    std::filesystem::rename(station.PathOf("BBS"), station.PathOf("OLD"));
    EXPECT_EQ(RaisedCode([&] { files.OpenText("BBS\\DATA\\NONE", 1, OpenMode::kRead); }),
              kPathNotFound);
    EXPECT_FALSE(exists("BBS\\DATA\\DATA0.IDX", "DATA0.IDX"));
    std::filesystem::rename(station.PathOf("OLD"), station.PathOf("BBS"));
    // The file is not on the host yet, only in the batch, so its directory coming back is enough
    // for it to be found again.
    EXPECT_TRUE(exists("BBS\\DATA\\DATA0.IDX", "DATA0.IDX"));
    // Put in place, the file is the host's: another may remove it.
    files.Batch().Commit();
    std::filesystem::remove(station.PathOf("BBS/DATA/DATA0.IDX"));
    EXPECT_FALSE(exists("BBS\\DATA\\DATA0.IDX", "DATA0.IDX"));
    files.Batch().Close();
  }
}

// An opening keeps where its name's directory lies until a failed reading
// makes the run find its directories anew: then the name finds the directory
// in the spelling the host has now, for the name opened before too.
TEST_F(TextFilesTest, AnOpeningFindsADirectorySpeltAnewOnceTheRunForgets) {
  station_.MakeDirectory("BBS/DATA");
  station_.WriteFile("BBS/DATA/A.TXT", "old\r\n");
  const std::vector<std::string> old_lines = {"old"};
  EXPECT_EQ(ReadAll("BBS\\DATA\\A.TXT"), old_lines);
  files_.CloseChannel(1);
  std::filesystem::rename(station_.PathOf("BBS/DATA"), station_.PathOf("BBS/OLD"));
  station_.MakeDirectory("BBS/data");
  station_.WriteFile("BBS/data/A.TXT", "other\r\n");
  // A directory of that name exists again in another case, so the code is file not found and not
  // path not found. This failure is what makes the run forget the old spelling.
  EXPECT_EQ(RaisedCode([&] { files_.OpenText("BBS\\DATA\\NONE", 1, OpenMode::kRead); }),
            kFileNotFound);
  const std::vector<std::string> other_lines = {"other"};
  EXPECT_EQ(ReadAll("BBS\\DATA\\A.TXT"), other_lines);
  files_.CloseChannel(1);
  // Appending must follow the new spelling as reading does; the last two checks show that the line
  // went to BBS/data and that the renamed directory was left alone.
  files_.OpenText("BBS\\DATA\\A.TXT", 1, OpenMode::kAppend);
  files_.WriteLine(1, "new");
  files_.CloseChannel(1);
  EXPECT_EQ(station_.ReadFile("BBS/data/A.TXT"), "other\r\nnew\r\n");
  EXPECT_EQ(station_.ReadFile("BBS/OLD/A.TXT"), "old\r\n");
}

TEST_F(TextFilesTest, AbsoluteNamesAndClimbingOutOfTheWorkingDirectory) {
  // An absolute name reaches only 8.3 directories: one directly under /tmp.
  char pattern[] = "/tmp/vtXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // substr(5) drops "/tmp/" and leaves the eight characters made by mkdtemp, just short enough for
  // a visible name. The drive letter with a backslash stands for the host's root.
  const std::string dos_directory = "C:\\TMP\\" + root.substr(5) + "\\";
  files_.OpenText(dos_directory + "abs.txt", 2, OpenMode::kWrite);
  files_.WriteLine(2, "abs");
  files_.CloseChannel(2);
  EXPECT_EQ(files_.Names().LookUpName(dos_directory + "ABS.TXT"), "ABS.TXT");
  EXPECT_FALSE(files_.IsOpen(2));
  // Deleted through the absolute name as well, which also empties the directory: rmdir removes it
  // only when nothing is left inside.
  files_.DeleteFiles(dos_directory + "ABS.TXT");
  ::rmdir(root.c_str());

  station_.MakeDirectory("SUB");
  station_.WriteFile("LASTDATA", " 7\r\n");
  // A second set of host files works from SUB, so ".." leads out of its working directory and back
  // to the station's own LASTDATA.
  PosixHostFiles in_sub(station_.PathOf("SUB"));
  TextFiles sub_files(in_sub);
  EXPECT_EQ(sub_files.Names().LookUpName("..\\LASTDATA"), "LASTDATA");
  sub_files.OpenText("..\\LASTDATA", 1, OpenMode::kAppend);
  sub_files.WriteLine(1, " 8");
  sub_files.CloseAll();
  EXPECT_EQ(station_.ReadFile("LASTDATA"), " 7\r\n 8\r\n");
}

TEST_F(TextFilesTest, AReadChannelKnowsWhichFileItRead) {
  station_.WriteFile("ZELTDATA.MSG", "one\r\ntwo\r\n");
  HostStat stat;
  // Asked of the host directly and before the reading, so the expected device and inode do not
  // come from the code under test.
  ASSERT_EQ(station_.Files().Stat(station_.PathOf("ZELTDATA.MSG"), &stat), 0);
  EXPECT_EQ(ReadAll("ZELTDATA.MSG").size(), 2u);
  const std::optional<ReadFileIdentity> read = files_.ReadIdentity(1);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->device, stat.device);
  EXPECT_EQ(read->inode, stat.inode);
  // Two lines of three characters, each with CR LF, make 10 bytes. The identity is still there
  // after the last line because ReadAll leaves the channel open.
  EXPECT_EQ(read->size, 10u);
}

TEST_F(TextFilesTest, AReplacementKeepsThePermissionsOfTheOldFile) {
  station_.WriteFile("LASTDATA", " 1\r\n");
  ::chmod(station_.PathOf("LASTDATA").c_str(), 0640);
  files_.OpenText("LASTDATA", 2, OpenMode::kWrite);
  files_.CloseChannel(2);
  HostStat stat;
  ASSERT_EQ(station_.Files().Stat(station_.PathOf("LASTDATA"), &stat), 0);
  // The close puts a new file in the old one's place, and a new file would have default
  // permissions unless the old ones were carried over.
  EXPECT_EQ(stat.permissions, 0640u);
}

}  // namespace
}  // namespace vortane::testing
