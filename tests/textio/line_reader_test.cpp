#include "textio/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "platform/posix_host_files.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

using namespace std::string_literals;

struct LineSeen {
  std::string text;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t cut_at = kNotCut;
  LineEnd line_end = LineEnd::kEndOfData;
  bool operator==(const LineSeen&) const = default;
};

// What reading a file to its end of data shows.
struct FileSeen {
  std::vector<LineSeen> lines;
  bool ends_at_mark = false;
  std::uint64_t digest = 0;
  bool operator==(const FileSeen&) const = default;
};

enum class Reading { kInPlace, kCopied };

class LineReaderTest : public ::testing::Test {
 protected:
  // Reads the bytes with a read-ahead room of the size, by ReadCutLine or by
  // ReadLineFrom with the cut.
  FileSeen ReadAll(const std::string& bytes, std::size_t room, Reading reading) {
    directory_.WriteFile("INPUT.TXT", bytes);
    TextFile file;
    file.descriptor = host_.Open(directory_.PathOf("INPUT.TXT"), O_RDONLY, 0);
    file.buffer.resize(room);
    FileSeen seen;
    std::string text;
    while (HasData(host_, file)) {
      if (reading == Reading::kInPlace) {
        const FileLine line = ReadCutLine(host_, file);
        seen.lines.push_back(
            {std::string(line.text), line.begin, line.end, line.cut_at, file.Read().line_end});
      } else {
        const std::uint64_t begin = ConsumedBytes(file);
        ReadLineFrom(host_, file, text, LongLine::kCut);
        seen.lines.push_back(
            {text, begin, ConsumedBytes(file), file.Read().cut_at, file.Read().line_end});
      }
    }
    seen.ends_at_mark = EndsAtMark(file);
    seen.digest = ConsumedDigest(file);
    host_.Close(file.descriptor);
    return seen;
  }

  ScratchDirectory directory_{"vortane-lines"};
  PosixHostFiles host_;
};

// A line taken where it lies in the read-ahead bytes is the line the general
// rules read, whatever it holds and wherever the host's reads end.
TEST_F(LineReaderTest, InPlaceReadingKeepsEveryRuleAtEverySeam) {
  const std::string longest(32767, 'x');
  const std::vector<std::string> inputs = {
      "A\r\nB",
      "A\r\n\r\n",
      "\x1a"s + "A\r\n",
      "A\r\n\x1a"s + "B\r\n",
      "A\nB\r\nC\rD\r\n",
      "A\0B\0\r\n\0\0"s,
      "A\n\r\r\nB",
      "A\r\rB\r",
      "A\r\x1a\x1a",
      "AB\x1a\r\n",
      "From    : QB1AB\r\nline\r\n\r\nlast",
      longest + "\r\n" + longest + "x\r\nA\r\n",
      longest + "x\r\n",
      longest + "\n\ryy\r\n" + longest + "\0y\r\n"s,
      std::string(70000, 'z') + "\r\nA\r\n",
  };
  for (const auto& bytes : inputs) {
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 40)));
    for (const std::size_t room : {1, 2, 3, 5, 16, 4099, 32768, 65536}) {
      SCOPED_TRACE(room);
      EXPECT_EQ(ReadAll(bytes, room, Reading::kInPlace), ReadAll(bytes, room, Reading::kCopied));
    }
  }
}

// How each line ended: at a CR with its LF, at a CR alone, or at the end of
// the data, which a mark or the file's end is.
TEST_F(LineReaderTest, EachLineTellsHowItEnded) {
  using enum LineEnd;
  const std::vector<std::pair<std::string, std::vector<LineEnd>>> cases = {
      {"A\r\nB", {kReturnLineFeed, kEndOfData}},
      {"A\rB\r", {kReturn, kReturn}},
      {"A\r\x1a", {kReturn}},
      {"A\x1a\r\n", {kEndOfData}},
      {"A\n", {kEndOfData}},
      {"A\n\r\r\n", {kReturnLineFeed}},
      {"\r\n\r\n", {kReturnLineFeed, kReturnLineFeed}},
  };
  for (const auto& [bytes, ends] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    for (const std::size_t room : {1, 2, 65536}) {
      std::vector<LineEnd> seen;
      for (const LineSeen& line : ReadAll(bytes, room, Reading::kCopied).lines) {
        seen.push_back(line.line_end);
      }
      EXPECT_EQ(seen, ends) << room;
    }
  }
}

// A line that does not end before the file's reach fails with 5, wherever
// the host's reads fall, and nothing past the reach is taken but the LF of a
// CR just before it.
TEST_F(LineReaderTest, ALineThatDoesNotEndBeforeTheReachFails) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // read before the end or the failure
    bool fails;
  };
  // The reach is 10.
  const std::vector<Case> cases = {
      {"abc\r\ndef\r\n", {"abc", "def"}, false},
      {"abc\r\ndefg\r\n", {"abc", "defg"}, false},
      {"abc\r\ndefgh\r\n", {"abc"}, true},
      {"abc\r\ndefg\r\nh", {"abc", "defg"}, true},
      {"abc\r\n"s + std::string(20, '\0') + "\r\n", {"abc"}, true},
      {"abc\r\nde", {"abc", "de"}, false},
      {"abc\r\nde\x1a"s + std::string(20, 'x'), {"abc", "de"}, false},
      {std::string(40000, 'x') + "\r\n", {}, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(::testing::PrintToString(each.bytes.substr(0, 20)));
    for (const Reading reading : {Reading::kInPlace, Reading::kCopied}) {
      for (const std::size_t room : {1, 3, 16, 65536}) {
        SCOPED_TRACE(room);
        directory_.WriteFile("INPUT.TXT", each.bytes);
        TextFile file;
        file.descriptor = host_.Open(directory_.PathOf("INPUT.TXT"), O_RDONLY, 0);
        file.buffer.resize(room);
        file.Read().reach = 10;
        std::vector<std::string> lines;
        bool failed = false;
        try {
          while (HasData(host_, file)) {
            if (reading == Reading::kInPlace) {
              lines.emplace_back(ReadCutLine(host_, file).text);
            } else {
              lines.emplace_back();
              ReadLineFrom(host_, file, lines.back(), LongLine::kCut);
            }
          }
        } catch (const Failure& failure) {
          failed = failure.code() == kIllegalFunctionCall;
          if (reading == Reading::kCopied) lines.pop_back();
        }
        EXPECT_EQ(lines, each.lines);
        EXPECT_EQ(failed, each.fails);
        EXPECT_LE(ConsumedBytes(file), 11u);
        host_.Close(file.descriptor);
      }
    }
  }
}

// Lines of every length around every place a seam can fall in them.
TEST_F(LineReaderTest, InPlaceReadingOfShortLinesAcrossSeams) {
  std::string bytes;
  for (std::size_t length = 0; length < 40; ++length) bytes += std::string(length, 'a') + "\r\n";
  for (std::size_t room = 1; room <= 48; ++room) {
    SCOPED_TRACE(room);
    EXPECT_EQ(ReadAll(bytes, room, Reading::kInPlace), ReadAll(bytes, room, Reading::kCopied));
  }
}

// The lines before the first that begins with the prefix, read one by one.
struct SkipSeen {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool found = false;
  LineSeen line;
  bool operator==(const SkipSeen&) const = default;
};

TEST_F(LineReaderTest, SkippingStopsAtTheFirstLineWithThePrefix) {
  const std::string prefix = "From    : ";
  const std::vector<std::string> inputs = {
      "a\r\nb\r\nFrom    : X\r\nc\r\n",
      "From    : X\r\nFrom    : Y\r\n",
      "a\r\nFr\0om    : X\r\n"s,
      "a\r\nFrom  \r\nFrom    \n: X\r\n",
      "a\r\nb\r\n\x1a"s + "From    : X\r\n",
      "a\r\nb",
      "",
      std::string(40000, 'F') + "\r\nFrom    : " + std::string(40000, 'x') + "\r\n",
  };
  for (const auto& bytes : inputs) {
    SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 40)));
    for (const std::size_t room : {1, 4, 7, 16, 65536}) {
      SCOPED_TRACE(room);
      const FileSeen lines = ReadAll(bytes, room, Reading::kCopied);
      SkipSeen expected;
      for (const LineSeen& line : lines.lines) {
        if (line.text.starts_with(prefix)) {
          expected.found = true;
          expected.line = line;
          break;
        }
        expected.end = line.end;
      }
      directory_.WriteFile("INPUT.TXT", bytes);
      TextFile file;
      file.descriptor = host_.Open(directory_.PathOf("INPUT.TXT"), O_RDONLY, 0);
      file.buffer.resize(room);
      const SkippedLines skipped = SkipLinesTo(host_, file, prefix);
      const FileLine& line = skipped.line;
      EXPECT_EQ((SkipSeen{skipped.begin, skipped.end, skipped.found,
                          skipped.found ? LineSeen{std::string(line.text), line.begin, line.end,
                                                   line.cut_at, file.Read().line_end}
                                        : LineSeen{}}),
                expected);
      host_.Close(file.descriptor);
    }
  }
}

// A common line is not copied; a line too long for a text is kept in room
// of one text, however long it runs.
TEST_F(LineReaderTest, TheRoomOfALine) {
  directory_.WriteFile("INPUT.TXT", "plain\r\n" + std::string(200000, 'y') + "\r\n");
  TextFile file;
  file.descriptor = host_.Open(directory_.PathOf("INPUT.TXT"), O_RDONLY, 0);
  file.buffer.resize(kReadBufferSize);
  const FileLine plain = ReadCutLine(host_, file);
  EXPECT_EQ(plain.text, "plain");
  EXPECT_EQ(plain.text.data(), file.buffer.data());
  const FileLine long_line = ReadCutLine(host_, file);
  EXPECT_EQ(long_line.text, std::string(32767, 'y'));
  EXPECT_EQ(long_line.cut_at, 7u + 32767u);
  EXPECT_LE(file.Read().line_room.capacity(), std::size_t{65536});
  host_.Close(file.descriptor);
}

}  // namespace
}  // namespace vortane::testing
