#include "filing/index_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/failure.h"
#include "failure/error_trap.h"
#include "state/group_commit.h"
#include "state/run_state.h"
#include "support/fault_injecting_host_files.h"
#include "support/raised_code.h"
#include "support/recording_host_files.h"
#include "support/temp_station.h"
#include "textio/line_reader.h"

namespace vortane {
namespace {

using testing::FaultInjectingHostFiles;
using testing::HostCall;
using testing::TempStation;

// Index lines of the given numbers, as an earlier run wrote them.
std::vector<std::string> OldLines(int first, int last) {
  std::vector<std::string> lines;
  for (int number = first; number <= last; ++number) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03d", number);
    lines.push_back(std::string(extension) + " < QB1OLD,  old " + std::to_string(number));
  }
  return lines;
}

std::string FileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A message area DATA in BBS\DATA with an empty index buffer.
struct IndexStation {
  IndexStation() {
    station.MakeDirectory("BBS/DATA");
    state.command_line.area = "DATA";
    state.setup.message_directory = "BBS\\DATA\\";
    state.filing.index_lines.assign(102, std::string());
  }

  static std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(bytes.substr(start) + "<no line end>");
        break;
      }
      lines.push_back(bytes.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  TempStation station;
  Host host = station.MakeHost();
  RunState state{host};
};

class IndexFilesTest : public ::testing::Test, protected IndexStation {};

// The lines with those at the given places replaced by line.
std::vector<std::string> Replaced(std::vector<std::string> lines,
                                  std::initializer_list<std::size_t> places,
                                  const std::string& line) {
  for (const std::size_t place : places) lines.at(place) = line;
  return lines;
}

std::vector<std::string> Joined(std::vector<std::string> lines,
                                const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST(BuildIndexLineTest, JoinsExtensionSenderAndSubject) {
  struct Case {
    const char* sender;
    const char* subject_line;
    const char* index_line;
  };
  const Case cases[] = {
      {"QB1ABC", "Subject : Club net tonight", ".042 < QB1ABC,  Club net tonight"},
      {"", "Subject : Club net tonight", ".042 < ,  Club net tonight"},
      {"QB1ABC", "Subject : ", ".042 < QB1ABC,  "},
      {"QB1ABC", "Subject :  two spaces ", ".042 < QB1ABC,   two spaces "},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(BuildIndexLine(".042", each.sender, each.subject_line), each.index_line)
        << each.subject_line;
  }
}

TEST_F(IndexFilesTest, FirstLineOfAHundredCreatesItsFile) {
  RecordIndexLine(state, ".342 < QB1ABC,  Club net tonight");
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA3.IDX"), ".342 < QB1ABC,  Club net tonight\r\n");
  EXPECT_EQ(station.Listing("BBS/DATA"), "DATA3.IDX\n");
}

TEST_F(IndexFilesTest, EmptyMessageDirectoryMeansTheCurrentDirectory) {
  state.setup.message_directory = "";
  state.command_line.area = "SALE";
  RecordIndexLine(state, ".005 < QB1ABC,  x");
  EXPECT_EQ(station.ReadFile("SALE0.IDX"), ".005 < QB1ABC,  x\r\n");
}

// A failing index step names its file as it formed it, the message
// directory in front.
TEST_F(IndexFilesTest, FailureNamesTheIndexFileWithItsDirectory) {
  for (const char* directory : {"BBS\\DATA\\", ""}) {
    state.setup.message_directory = directory;
    const std::string full_name = std::string(directory) + "DATA1.IDX";
    station.MakeDirectory(std::string(directory).empty() ? "DATA1.IDX" : "BBS/DATA/DATA1.IDX");
    EXPECT_EQ(testing::RaisedFile([&] { RecordIndexLine(state, ".105 < QB1ABC,  x"); }), full_name);
  }
}

// One line recorded in an index file that already exists: fewer than a
// hundred lines grow by the line; a full file is rewritten from its first
// hundred lines with the line in place of any of the same number.
TEST(IndexFilesRecordTest, ExistingFileTakesTheLine) {
  const std::string new_line = ".305 < QB1NEW,  new";
  std::vector<std::string> odd_lines = OldLines(300, 399);
  odd_lines[0] = ".305";            // the bare extension: replaced
  odd_lines[1] = " .305 < QB1OLD";  // a space in front: kept
  odd_lines[2] = ".30";             // too short to match: kept
  odd_lines[3] = ".3050 < QB1OLD";  // begins with the extension: replaced
  // A full file with .306 twice and no .305.
  const std::vector<std::string> without_305 =
      Replaced(OldLines(300, 399), {5}, ".306 < QB1OLD,  old 306");
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> old_lines;
    std::string index_line;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty file", "DATA0.IDX", {}, ".007 < QB1ABC,  x", {".007 < QB1ABC,  x"}},
      // The line for .005 read from the file is replaced in the buffer only;
      // the file keeps it and grows by one line.
      {"fewer than a hundred, repeated number", "DATA0.IDX", OldLines(1, 99), ".005 < QB1NEW,  new",
       Joined(OldLines(1, 99), {".005 < QB1NEW,  new"})},
      {"full file, number in it", "DATA3.IDX", OldLines(300, 399), new_line,
       Replaced(OldLines(300, 399), {5}, new_line)},
      {"full file, number not in it", "DATA3.IDX", without_305, new_line, without_305},
      {"lines past the hundredth", "DATA1.IDX", Joined(OldLines(100, 199), OldLines(150, 199)),
       ".150 < QB1NEW,  new", Replaced(OldLines(100, 199), {50}, ".150 < QB1NEW,  new")},
      {"only the number extension compared", "DATA3.IDX", odd_lines, new_line,
       Replaced(odd_lines, {0, 3, 5}, new_line)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    IndexStation area;
    const std::string path = std::string("BBS/DATA/") + each.file;
    area.station.WriteFile(path, FileBytes(each.old_lines));
    RecordIndexLine(area.state, each.index_line);
    EXPECT_EQ(IndexStation::SplitLines(area.station.ReadFile(path)), each.expected);
    EXPECT_EQ(area.station.Listing("BBS/DATA"), std::string(each.file) + "\n");
    // A rewritten file's lines stay in the buffer for the next message.
    if (each.old_lines.size() >= 100) {
      const auto& slots = area.state.filing.index_lines;
      EXPECT_EQ(std::vector<std::string>(slots.begin() + 1, slots.begin() + 101), each.expected);
    }
  }
}

TEST_F(IndexFilesTest, HundredZeroHoldsNumberOneTwiceAfterTheWrap) {
  station.WriteFile("BBS/DATA/DATA0.IDX", FileBytes(OldLines(1, 99)));
  RecordIndexLine(state, ".001 < QB1NEW,  first");
  std::vector<std::string> expected = OldLines(1, 99);
  expected.push_back(".001 < QB1NEW,  first");
  EXPECT_EQ(SplitLines(station.ReadFile("BBS/DATA/DATA0.IDX")), expected);

  RecordIndexLine(state, ".001 < QB1NEW,  second");
  expected.front() = expected.back() = ".001 < QB1NEW,  second";
  EXPECT_EQ(SplitLines(station.ReadFile("BBS/DATA/DATA0.IDX")), expected);
}

// Inside a batch the index step keeps the lines it wrote for the next message
// instead of reading the file again; a file whose text is more than its lines
// with their line ends must still be read each time. Each case files the same
// lines once in one batch and once outside a batch, where every step reads
// the file, and the two must give the same bytes.
TEST(IndexFilesBatchTest, OneBatchGivesTheBytesOfStepsThatReadTheFile) {
  const std::string ninety_eight = FileBytes(OldLines(100, 197));
  struct Case {
    const char* name;
    std::string old_bytes;  // empty: no file yet
  };
  const Case cases[] = {
      {"no file yet", ""},
      {"whole lines", ninety_eight},
      {"no line end at the end", ninety_eight.substr(0, ninety_eight.size() - 2)},
      {"a CR alone at the end", ninety_eight.substr(0, ninety_eight.size() - 1)},
      {"end-of-file mark", ninety_eight + "\x1a.150 < QB1OLD,  after the mark\r\n"},
      {"line feed in a line", FileBytes(OldLines(100, 196)) + ".197 < QB1OLD,\n old\r\n"},
      {"NUL in a line",
       FileBytes(OldLines(100, 196)) + std::string(".197 < QB1OLD,  o\0ld\r\n", 22)},
      {"a hundred and more", FileBytes(Joined(OldLines(100, 199), OldLines(100, 104)))},
      {"a number twice", FileBytes(Joined(OldLines(100, 198), OldLines(150, 150)))},
  };
  std::vector<std::string> new_lines;
  for (const int number : {198, 199, 100, 101, 102, 198, 103, 150, 104}) {
    new_lines.push_back("." + std::to_string(number) + " < QB1NEW,  new " +
                        std::to_string(new_lines.size()));
  }
  // One line that reads back otherwise is never kept; lines that all read
  // back as written change the text the step wrote before in place, lines
  // of other lengths included.
  std::vector<std::string> one_not_kept = new_lines;
  one_not_kept[2] += '\n';
  // A line that begins with an LF after a line's CR: the LF goes with the CR.
  const std::vector<std::string> line_feed_first = {"\n1 < QB1NEW,  a", ".150 < QB1NEW,  b",
                                                    "\n1 < QB1NEW,  c\r", ".199 < QB1NEW,  d"};
  const std::pair<const char*, std::vector<std::string>> line_sets[] = {
      {"one line never kept", one_not_kept},
      {"every line kept", new_lines},
      {"lines that begin with a line feed", line_feed_first}};
  for (const auto& [lines_name, lines] : line_sets) {
    for (const Case& each : cases) {
      SCOPED_TRACE(std::string(each.name) + ", " + lines_name);
      std::string bytes[2];
      for (const bool in_batch : {false, true}) {
        IndexStation area;
        if (!each.old_bytes.empty()) area.station.WriteFile("BBS/DATA/DATA1.IDX", each.old_bytes);
        if (in_batch) OpenFilingBatch(area.state);
        for (const std::string& line : lines) {
          RecordIndexLine(area.state, line);
          if (in_batch) CommitWhenFull(area.state);
        }
        if (in_batch) CloseFilingBatch(area.state);
        bytes[in_batch ? 1 : 0] = area.station.ReadFile("BBS/DATA/DATA1.IDX");
      }
      EXPECT_EQ(IndexStation::SplitLines(bytes[1]), IndexStation::SplitLines(bytes[0]));
    }
  }
}

// A file whose lines do not end within what a hundred lines of the longest
// text and one more could hold has a line longer than any text, as a sparse
// file of NUL bytes has: the step fails with 5 and names it, having read
// that much at most. NUL bytes within that reach are dropped as ever.
TEST(IndexFilesReachTest, LinesThatDoNotEndWithinTheReachFailTheStep) {
  constexpr std::uint64_t kReach = std::uint64_t{101} * (32767 + 2);
  const std::string nul_lines = [] {
    std::string bytes;
    for (const std::string& line : OldLines(1, 98))
      bytes += std::string(33000, '\0') + line + "\r\n";
    return bytes;
  }();
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t sparse_size;  // the file is cut to it when not 0
    ErrorCode code;
  };
  const Case cases[] = {
      {"sparse file of 1 GiB", "", std::uint64_t{1} << 30, kIllegalFunctionCall},
      {"one line of NUL bytes past the reach", std::string(kReach + 10, '\0') + "\r\n", 0,
       kIllegalFunctionCall},
      {"lines of NUL bytes within the reach", nul_lines, 0, ErrorCode::kNone},
  };
  for (const Case& each : cases) {
    for (const bool last_line_test : {false, true}) {
      SCOPED_TRACE(std::string(each.name) + (last_line_test ? ", last line test" : ""));
      TempStation station;
      station.WriteFile("BBS/DATA/DATA0.IDX", each.bytes);
      const std::string path = station.PathOf("BBS/DATA/DATA0.IDX");
      if (each.sparse_size != 0) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(each.sparse_size)), 0);
      }
      testing::RecordingHostFiles recording(station.Files());
      Host host = station.MakeHost(recording);
      RunState state(host);
      state.command_line.area = "DATA";
      state.setup.message_directory = "BBS\\DATA\\";
      const std::string index_line = ".099 < QB1NEW,  new";
      ErrorCode code = ErrorCode::kNone;
      try {
        if (last_line_test) {
          EXPECT_FALSE(IndexFileEndsWith(state, index_line));
        } else {
          RecordIndexLine(state, index_line);
        }
      } catch (const Failure& failure) {
        code = failure.code();
        EXPECT_EQ(failure.file(), "BBS\\DATA\\DATA0.IDX");
      }
      EXPECT_EQ(code, each.code);
      EXPECT_LE(recording.BytesRead(), kReach + kReadBufferSize);
      state.files.CloseAll();
      // Compared whole, never shown: the files are large.
      if (each.sparse_size != 0) {
        struct stat file {};
        ASSERT_EQ(::stat(path.c_str(), &file), 0);
        EXPECT_EQ(static_cast<std::uint64_t>(file.st_size), each.sparse_size);
      } else {
        const bool appended = code == ErrorCode::kNone && !last_line_test;
        EXPECT_TRUE(station.ReadFile("BBS/DATA/DATA0.IDX") ==
                    each.bytes + (appended ? index_line + "\r\n" : ""));
      }
    }
  }
}

// Disk full while the index file is written: the trap ends the run, the
// file stays as it was and ERROR.LOG names it.
TEST(IndexFilesFailureTest, DiskFullLeavesTheIndexFileWhole) {
  struct Case {
    const char* name;
    std::string old_bytes;  // empty: no file yet
    std::string index_line;
  };
  const Case cases[] = {
      {"rewrite", FileBytes(OldLines(300, 399)), ".305 < QB1NEW,  new"},
      {"create", "", ".305 < QB1NEW,  new"},
      {"append", FileBytes(OldLines(300, 302)), ".303 < QB1NEW,  new"},
  };
  for (const Case& each : cases) {
    TempStation station;
    station.MakeDirectory("BBS/DATA");
    if (!each.old_bytes.empty()) station.WriteFile("BBS/DATA/DATA3.IDX", each.old_bytes);
    FaultInjectingHostFiles faulty(station.Files());
    faulty.FailEveryOn(HostCall::kWrite, "BBS/DATA/", ENOSPC);
    Host host = station.MakeHost(faulty);
    RunState state(host);
    state.command_line.area = "DATA";
    state.setup.message_directory = "BBS\\DATA\\";
    state.filing.index_lines.assign(102, std::string());
    state.saved_cursor.row = 1;
    state.saved_cursor.column = 1;
    ArmErrorTrap(state);

    int status = -1;
    try {
      RecordIndexLine(state, each.index_line);
    } catch (const Failure& failure) {
      status = TrapFailure(state, failure);
    }
    EXPECT_EQ(status, kExitError) << each.name;
    EXPECT_EQ(state.failure.error_code, kDiskFull) << each.name;
    EXPECT_EQ(station.Listing("BBS/DATA"), each.old_bytes.empty() ? "" : "DATA3.IDX\n")
        << each.name;
    if (!each.old_bytes.empty()) {
      EXPECT_EQ(station.ReadFile("BBS/DATA/DATA3.IDX"), each.old_bytes) << each.name;
    }
    EXPECT_NE(station.ReadFile("ERROR.LOG").find("\r\nLast file opened BBS\\DATA\\DATA3.IDX\r\n"),
              std::string::npos)
        << each.name;
  }
}

}  // namespace
}  // namespace vortane
