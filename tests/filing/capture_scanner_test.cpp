/*
 * Writes small capture files into a temporary station, scans them pass by pass and compares what
 * comes out. Captures are put together as text, opened on the fixture's run state and read until
 * the end test or the scanner itself says the capture is finished. The line held back between
 * passes lives in that run state, so a pass depends on the one before it and the calls must keep
 * the order open, end test, scan. The tests cover which input is found, abandoned or a failure,
 * the size limits of a body, and when the identity of the file read becomes known.
 */
#include "filing/capture_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "state/run_state.h"
#include "support/raised_code.h"
#include "support/temp_station.h"
#include "support/whole_run.h"

namespace vortane {
namespace {

using testing::CrLf;
using testing::TempStation;

// A message from the given From line on, with the usual header lines.
std::string Message(const std::string& from_line, std::initializer_list<std::string> body) {
  // Six complete header lines, so the scanner reaches the body without abandoning the pass. An
  // empty body gives a message that ends right after its Path line.
  std::string text =
      CrLf({from_line, "To      : ALL", "Date    : 14 Mar 94 12:05", "Msgid   : 4711_QB1BBS",
            "Subject : Antenna for sale", "Path    : QB1BBS"});
  for (const auto& line : body) text += line + "\r\n";
  return text;
}

// The second word keeps the line realistic: the sender call must stop at the space before it, so
// From("QB1ABC") is expected to give QB1ABC.
std::string From(const std::string& call) { return "From    : " + call + " QB1BBS"; }

struct Scanned {
  ScanOutcome outcome;
  CapturedMessage message;
};

// One station and one run state serve every capture a test scans. Each test gets a new fixture,
// but the cases within a test share it.
class CaptureScannerTest : public ::testing::Test {
 protected:
  // OpenCapture is given only the state, so the name set here has to match the file the tests
  // write.
  CaptureScannerTest() { state.command_line.capture_file_name = "ZELTDATA.MSG"; }

  // Passes as the run drives them: the end test, then one scan, until the
  // capture ends.
  std::vector<Scanned> ScanAll(const std::string& capture) {
    // A test calls this repeatedly on one state, and a failure may have cut the previous scan
    // short, so files still open are closed before the capture is rewritten.
    state.files.CloseAll();
    station.WriteFile("ZELTDATA.MSG", capture);
    OpenCapture(state);
    std::vector<Scanned> passes;
    CapturedMessage message;
    // An empty file, or one holding only the end-of-file mark, is at its end before the first scan
    // and so gives no passes at all.
    while (!CaptureAtEnd(state)) {
      const ScanOutcome outcome = ScanPass(state, message);
      // Stores a copy, because the next pass is handed the same message object again.
      passes.push_back({outcome, message});
      // Text without a From line is not at its end beforehand; the scan finds that out itself and
      // reports it as a last pass.
      if (outcome == ScanOutcome::kCaptureEnded) break;
    }
    return passes;
  }

  // One word per pass; a found message as its sender call and body text.
  std::vector<std::string> Trace(const std::string& capture) {
    // The message is looked at only for a found pass; after the other outcomes its fields are not
    // compared.
    std::vector<std::string> trace;
    for (const auto& pass : ScanAll(capture)) {
      switch (pass.outcome) {
        case ScanOutcome::kMessageFound:
          trace.push_back("found " + pass.message.sender_call + "|" + pass.message.body_text);
          break;
        case ScanOutcome::kPassAbandoned:
          trace.push_back("abandoned");
          break;
        case ScanOutcome::kCaptureEnded:
          trace.push_back("ended");
          break;
      }
    }
    return trace;
  }

  // Scans the whole capture, since the failure may come only in a later pass, after a complete
  // message was found.
  ErrorCode FailureCode(const std::string& capture) {
    return testing::RaisedCode([&] { ScanAll(capture); });
  }

  // Members are built in this order: the host is made from the station, and the state refers to
  // the host, so the three must not be reordered.
  TempStation station;
  Host host = station.MakeHost();
  RunState state{host};
};

struct TraceCase {
  const char* name;
  std::string capture;
  std::vector<std::string> trace;
};

TEST_F(CaptureScannerTest, PassesOverCaptureFiles) {
  // A wrong line where To, Msgid or Subject is due abandons the pass and is itself used up. With
  // two From lines in a row, QB1BBB's is read as the missing To line, so its remaining lines are
  // skipped and the next message found is QB1CCC. A wrong Date line instead lets the same pass go
  // on to the next From line, hence no "abandoned" there. The Path place accepts whatever line
  // stands in it.
  const std::vector<TraceCase> cases = {
      {"empty file", "", {}},
      {"only the end-of-file mark", "\x1a", {}},
      {"text but no From line", CrLf({"hello", "world"}), {"ended"}},
      {"lines before the first From line, near misses included",
       CrLf({"junk", "From   : QB1AAA", "from    : QB1AAA", "From    :QB1AAA", "From    ;"}) +
           Message(From("QB1ABC"), {"a"}),
       {"found QB1ABC|a\r\n"}},
      {"three messages in a row",
       Message(From("QB1AAA"), {"a1", "a2"}) + Message(From("QB1BBB"), {}) +
           Message(From("QB1CCC"), {"c"}),
       {"found QB1AAA|a1\r\na2\r\n", "found QB1BBB|", "found QB1CCC|c\r\n"}},
      {"sender call forms",
       Message("From    : ", {}) + Message("From    : QB1ABC", {}) +
           Message("From    : QB1ABC\tQB1BBS more", {}) + Message("From    :  QB1ABC", {}),
       {"found |", "found QB1ABC|", "found QB1ABC\tQB1BBS|", "found |"}},
      {"To line missing",
       CrLf({From("QB1AAA"), "junk"}) + Message(From("QB1BBB"), {"b"}),
       {"abandoned", "found QB1BBB|b\r\n"}},
      {"a From line followed by a From line",
       CrLf({From("QB1AAA")}) + Message(From("QB1BBB"), {"b"}) + Message(From("QB1CCC"), {"c"}),
       {"abandoned", "found QB1CCC|c\r\n"}},
      {"held-back From line without its To line",
       Message(From("QB1AAA"), {"a"}) + CrLf({From("QB1BBB"), "junk"}) +
           Message(From("QB1CCC"), {"c"}),
       {"found QB1AAA|a\r\n", "abandoned", "found QB1CCC|c\r\n"}},
      {"Date line missing costs no pass",
       CrLf({From("QB1AAA"), "To      : ALL", "junk"}) + Message(From("QB1BBB"), {"b"}),
       {"found QB1BBB|b\r\n"}},
      {"a From line in the Date line's place is lost",
       CrLf({From("QB1AAA"), "To      : ALL"}) + Message(From("QB1BBB"), {"b"}) +
           Message(From("QB1CCC"), {"c"}),
       {"found QB1CCC|c\r\n"}},
      {"Msgid line missing",
       CrLf({From("QB1AAA"), "To      : ALL", "Date    : x", "junk"}) + Message(From("QB1BBB"), {}),
       {"abandoned", "found QB1BBB|"}},
      {"Subject line missing",
       CrLf({From("QB1AAA"), "To      : ALL", "Date    : x", "Msgid   : x", "junk"}) +
           Message(From("QB1BBB"), {}),
       {"abandoned", "found QB1BBB|"}},
      {"no Path line: the first body line stands in for it",
       CrLf({From("QB1AAA"), "To      : ALL", "Date    : x", "Msgid   : x", "Subject : x", "b1",
             "b2"}),
       {"found QB1AAA|b2\r\n"}},
      {"no Path line and no body: the next From line stands in for it",
       CrLf({From("QB1AAA"), "To      : ALL", "Date    : x", "Msgid   : x", "Subject : x"}) +
           Message(From("QB1BBB"), {"b"}) + Message(From("QB1CCC"), {}),
       {"found QB1AAA|To      : ALL\r\nDate    : 14 Mar 94 12:05\r\nMsgid   : 4711_QB1BBS\r\n"
        "Subject : Antenna for sale\r\nPath    : QB1BBS\r\nb\r\n",
        "found QB1CCC|"}},
      {"end right after the Path line", Message(From("QB1AAA"), {}), {"found QB1AAA|"}},
      {"end-of-file mark inside the body",
       Message(From("QB1AAA"), {"a"}) + "\x1a" + Message(From("QB1BBB"), {"b"}),
       {"found QB1AAA|a\r\n"}},
      {"lone CR line ends become CR LF",
       "From    : QB1AAA\rTo      : ALL\rDate    : x\rMsgid   : x\rSubject : x\rPath    : x\r"
       "b1\rb2  \r",
       {"found QB1AAA|b1\r\nb2  \r\n"}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Trace(each.capture), each.trace) << each.name;
  }
}

TEST_F(CaptureScannerTest, MessageCarriesItsHeaderLinesAsRead) {
  // The last second of 14 March 1994, the day the filing date must carry.
  station.Time().Set({1994, 3, 14, 23, 59, 59, 99});
  // Trailing spaces on the From, To and Subject lines show that header lines are kept untrimmed.
  // The capture ends in a bare From line, which is harmless because only one pass is made; a
  // second would run out of data.
  station.WriteFile(
      "ZELTDATA.MSG",
      CrLf({"From    : QB1ABC QB1BBS ", "To      : ALL  ", "Date    : 14 Mar 94 12:05",
            "Msgid   : 4711_QB1BBS", "Subject : Antenna for sale ", "Path    : QB1BBS",
            "Two element beam, good condition.", "73", "From    : QC2XYZ QB1BBS"}));
  OpenCapture(state);
  CapturedMessage message;
  ASSERT_EQ(ScanPass(state, message), ScanOutcome::kMessageFound);
  EXPECT_EQ(message.from_line, "From    : QB1ABC QB1BBS ");
  EXPECT_EQ(message.sender_call, "QB1ABC");
  EXPECT_EQ(message.to_line, "To      : ALL  ");
  EXPECT_EQ(message.date_line, "Date    : 14 Mar 94 12:05");
  EXPECT_EQ(message.msgid_line, "Msgid   : 4711_QB1BBS");
  EXPECT_EQ(message.subject_line, "Subject : Antenna for sale ");
  EXPECT_EQ(message.body_text, "Two element beam, good condition.\r\n73\r\n");
  EXPECT_EQ(message.filing_date.year, 1994);
  EXPECT_EQ(message.filing_date.month, 3);
  EXPECT_EQ(message.filing_date.day, 14);
  // The From line that ended the body is held here, already read from the file, to begin the next
  // pass.
  EXPECT_EQ(state.scan.look_ahead_line, "From    : QC2XYZ QB1BBS");
}

TEST_F(CaptureScannerTest, BodyCapKeepsTheLineThatCrossesIt) {
  // 313 lines of 100 characters and their line ends stay below 32000, so the
  // 314th is still kept; the rest are read, dropped and still searched.
  std::vector<std::string> body(400, std::string(100, 'x'));
  for (std::size_t i = 0; i < body.size(); ++i) body[i].replace(0, 3, std::to_string(100 + i));
  std::string capture = Message(From("QB1AAA"), {});
  for (const auto& line : body) capture += line + "\r\n";
  capture += Message(From("QB1BBB"), {"b"});

  const auto passes = ScanAll(capture);
  ASSERT_EQ(passes.size(), 2u);
  std::string kept;
  for (std::size_t i = 0; i < 314; ++i) kept += body[i] + "\r\n";
  // 314 lines of 102 bytes each, line end included.
  EXPECT_EQ(passes[0].message.body_text.size(), 32028u);
  EXPECT_EQ(passes[0].message.body_text, kept);
  EXPECT_EQ(passes[1].message.sender_call, "QB1BBB");
  EXPECT_EQ(passes[1].message.body_text, "b\r\n");
}

TEST_F(CaptureScannerTest, BodyLineThatWouldPassTheTextLimitIsCutToFit) {
  // 313 lines bring the body to 31926; of a line of 900 the first 839 fit
  // with their line end, and the body is then one whole text.
  std::string capture = Message(From("QB1AAA"), {});
  std::string kept;
  for (int i = 0; i < 313; ++i) kept += std::string(100, 'x') + "\r\n";
  // The cut fills the body: 31926 + 839 + 2 = 32767. The short z line after it must therefore
  // vanish, while the From line behind it must still be found.
  capture += kept + std::string(900, 'y') + "\r\nz\r\n" + Message(From("QB1BBB"), {"b"});

  const auto passes = ScanAll(capture);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].message.body_text, kept + std::string(839, 'y') + "\r\n");
  EXPECT_EQ(passes[0].message.body_text.size(), 32767u);
  EXPECT_EQ(passes[1].message.body_text, "b\r\n");
}

TEST_F(CaptureScannerTest, EndOfDataWhereAHeaderLineIsDueFails) {
  // The data stops where a To, Date or Path line is due. Unlike a wrong line in that place, which
  // at most abandons the pass, this raises a failure.
  const std::vector<std::string> captures = {
      CrLf({From("QB1AAA")}),
      CrLf({From("QB1AAA"), "To      : ALL"}),
      CrLf({From("QB1AAA"), "To      : ALL", "Date    : x", "Msgid   : x", "Subject : x"}),
      Message(From("QB1AAA"), {"a"}) + CrLf({From("QB1BBB"), "To      : ALL"}),
      // A From line that ended a body is the first line of a message whose
      // header lines are still due.
      Message(From("QB1AAA"), {"a"}) + CrLf({From("QB1BBB")}),
  };
  for (const auto& capture : captures) {
    EXPECT_EQ(FailureCode(capture), kInputPastEndOfFile) << capture;
  }
}

// A header line the data ends in before its line end is still being
// written: the data ends within the header lines, whatever the line holds.
TEST_F(CaptureScannerTest, AHeaderLineWithoutItsLineEndAtTheEndFails) {
  // Complete with its line end, so the unfinished line each case adds is the one under test.
  const std::string header = CrLf({From("QB1BBB")});
  // Even a complete To line fails without its line end. In the last case the end-of-file mark ends
  // the data, so "rest" does not count and the To line is left unfinished.
  const std::vector<std::pair<const char*, std::string>> captures = {
      {"inside the To prefix", header + "To   "},
      {"a whole To line", header + "To      : ALL"},
      {"inside the Date prefix", header + CrLf({"To      : ALL"}) + "Dat"},
      {"inside the Msgid prefix", header + CrLf({"To      : ALL", "Date    : x"}) + "Msg"},
      {"inside the Subject line",
       header + CrLf({"To      : ALL", "Date    : x", "Msgid   : x"}) + "Subject : Ri"},
      {"inside the Path line",
       header + CrLf({"To      : ALL", "Date    : x", "Msgid   : x", "Subject : x"}) + "Path"},
      {"after a whole message", Message(From("QB1AAA"), {"a"}) + header + "To      : A"},
      {"at an end-of-file mark", header + "To   \x1a" + "rest"},
  };
  for (const auto& [name, capture] : captures) {
    EXPECT_EQ(FailureCode(capture), kInputPastEndOfFile) << name;
  }
}

TEST_F(CaptureScannerTest, KeepsTheIdentityOfTheCaptureReadToItsEnd) {
  const std::string capture = Message(From("QB1AAA"), {"a"}) + Message(From("QB1BBB"), {"b"});
  ScanAll(capture);
  struct stat info {};
  // Asks the file system about the file by its path, so the scanner's record is checked against an
  // independent source.
  ASSERT_EQ(::stat(station.PathOf("ZELTDATA.MSG").c_str(), &info), 0);
  const std::optional<ReadFileIdentity>& read = state.scan.capture_identity;
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->device, static_cast<std::uint64_t>(info.st_dev));
  EXPECT_EQ(read->inode, static_cast<std::uint64_t>(info.st_ino));
  // The size is the full byte count of the capture, both messages included.
  EXPECT_EQ(read->size, capture.size());
}

TEST_F(CaptureScannerTest, IdentityIsUnknownUntilTheEnd) {
  station.WriteFile("ZELTDATA.MSG", Message(From("QB1AAA"), {"a"}) + Message(From("QB1BBB"), {}));
  OpenCapture(state);
  CapturedMessage message;
  ASSERT_FALSE(CaptureAtEnd(state));
  // This pass reads only as far as the second From line, which ends the first body. The second
  // message's other header lines are still unread, so the capture has not been read to its end.
  ASSERT_EQ(ScanPass(state, message), ScanOutcome::kMessageFound);
  EXPECT_FALSE(state.scan.capture_identity.has_value());
}

}  // namespace
}  // namespace vortane
