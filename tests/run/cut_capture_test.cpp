#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/sweep_checks.h"
#include "support/sweep_driver.h"

namespace vortane::testing {
namespace {

constexpr const char* kCommand = "/SALE";

struct CutMessage {
  std::string msgid;
  std::string subject;
  std::string last_line;
};

const std::vector<CutMessage>& CutMessages() {
  static const std::vector<CutMessage> messages = {
      {"Msgid   : 6001_QB1BBS", "Rig for sale", "Ask for Ann."},
      {"Msgid   : 6002_QB1BBS", "Wanted: rotor", "Any condition."},
      {"Msgid   : 6003_QB1BBS", "Free coax", "Collect it."}};
  return messages;
}

std::string CutCapture() {
  std::string capture;
  for (const CutMessage& message : CutMessages()) {
    capture += SweepMessage("QB1AAA", message.msgid.substr(10), message.subject,
                            {"Two lines of text,", message.last_line});
  }
  return capture;
}

// The number of the first call after the run's last read of the capture
// file that can end it, in a run over a station whose capture holds these
// bytes.
long CallAfterTheCaptureIsRead(const std::string& capture) {
  WholeRun station;
  station.WriteFile(kSweepCapture, capture);
  UnflushedHostFiles host(station);
  RecordingHostFiles recording(host);
  station.Run(recording, kCommand);
  const std::string path = station.PathOf(kSweepCapture);
  const std::vector<RecordedCall>& calls = recording.Calls();
  std::size_t after = 0;
  for (std::size_t n = 0; n < calls.size(); ++n) {
    if (calls[n].kind == HostCall::kRead && calls[n].path == path) after = n + 1;
  }
  // Closing what was only read loses nothing, so its failure ends no run.
  while (after < calls.size() && calls[after].kind == HostCall::kClose &&
         (calls[after].flags & O_ACCMODE) == O_RDONLY) {
    ++after;
  }
  return static_cast<long>(after) + 1;
}

// Ends the run over the station at call n: fails it with EIO, or kills it;
// whether the run was ended so.
bool EndRunAt(WholeRun& station, long n, bool kill) {
  UnflushedHostFiles host(station);
  if (!kill) {
    FaultInjectingHostFiles faults(host);
    faults.FailCall(n, EIO);
    return station.Run(faults, kCommand) == 1;
  }
  return KilledInChild([&] {
    FaultInjectingHostFiles killing(host);
    killing.KillAtCall(n);
    station.Run(killing, kCommand);
  });
}

// What keeps the station from holding each message once and whole: in one
// message file, which holds its last line, with one index line.
std::vector<std::string> WholeOnceProblems(const Snapshot& files) {
  std::vector<std::string> problems;
  std::string index;
  for (const auto& [name, bytes] : files) {
    if (name.rfind("BBS/SALE/SALE", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".IDX") == 0) {
      index += bytes;
    }
  }
  for (const CutMessage& message : CutMessages()) {
    int copies = 0;
    for (const auto& [name, bytes] : files) {
      if (name.rfind("BBS/SALE/SALE.", 0) != 0) continue;
      if (bytes.find("\r\n" + message.msgid + "\r\n") == std::string::npos) continue;
      ++copies;
      if (bytes.find("\r\n" + message.last_line + "\r\n") == std::string::npos) {
        problems.push_back(message.msgid + " torn in " + name);
      }
    }
    if (copies != 1) problems.push_back(message.msgid + " in " + std::to_string(copies) + " files");
    int lines = 0;
    for (std::size_t at = index.find(message.subject); at != std::string::npos;
         at = index.find(message.subject, at + 1)) {
      ++lines;
    }
    if (lines != 1) problems.push_back(message.subject + ": index lines " + std::to_string(lines));
  }
  return problems;
}

// The offsets the capture is cut at: every one, or a fixed sample of them
// (every eleventh, the first and last few, and each line end: between its CR
// and LF, and after it).
std::vector<std::size_t> CutOffsets(const std::string& capture, bool every_offset) {
  std::vector<std::size_t> offsets;
  for (std::size_t k = 1; k < capture.size(); ++k) {
    const bool near_line_end = capture.compare(k - 1, 2, "\r\n") == 0 ||
                               (k >= 2 && capture.compare(k - 2, 2, "\r\n") == 0);
    if (every_offset || k < 4 || k + 4 > capture.size() || k % 11 == 0 || near_line_end) {
      offsets.push_back(k);
    }
  }
  return offsets;
}

// How the first run over the cut capture is ended.
class CutCaptureTest : public ::testing::TestWithParam<bool> {};

// The capture holds only its first k bytes when a run reads it to its end
// and is failed or killed at its next host call; then the rest is appended
// (as a collecting program still writing would) and the station is run until
// clean: each message is filed exactly once and whole.
TEST_P(CutCaptureTest, ACaptureCutAtAnyByteAndCompletedLaterFilesEachMessageOnce) {
  const bool kill = GetParam();
  const std::string capture = CutCapture();
  std::vector<std::string> problems;
  std::size_t failing_offsets = 0;
  std::size_t runs_not_ended = 0;
  const std::vector<std::size_t> offsets = CutOffsets(capture, SampleFromEnvironment().every_call);
  for (const std::size_t k : offsets) {
    const std::string head = capture.substr(0, k);
    WholeRun station;
    station.WriteFile(kSweepCapture, head);
    // A run that files the head and deletes the capture before that call
    // leaves nothing to take up: the rest is then a capture of its own.
    if (!EndRunAt(station, CallAfterTheCaptureIsRead(head), kill) ||
        !station.Exists(kSweepCapture)) {
      ++runs_not_ended;
      continue;
    }
    std::vector<std::string> found;
    std::ofstream(station.PathOf(kSweepCapture), std::ios::binary | std::ios::app)
        << capture.substr(k);
    for (int run = 0; run < 4 && station.Exists(kSweepCapture); ++run) station.Run(kCommand);
    if (station.Exists(kSweepCapture)) found.push_back("capture left after four runs");
    for (auto& problem : WholeOnceProblems(TakeSnapshot(station))) found.push_back(problem);
    if (!found.empty()) ++failing_offsets;
    for (const auto& problem : found) {
      problems.push_back("cut at " + std::to_string(k) + ": " + problem);
    }
  }
  std::string summary = std::to_string(failing_offsets) + " of " +
                        std::to_string(offsets.size() - runs_not_ended) + " cuts fail (" +
                        std::to_string(runs_not_ended) + " runs not ended there)\n";
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) summary += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << summary;
}

// The code of the last entry in ERROR.LOG, or 0.
int LastLoggedCode(const WholeRun& station) {
  const std::string log = station.ReadFile(kSweepErrorLog);
  const std::string mark = "Execution error # ";
  const std::size_t at = log.rfind(mark);
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + mark.size());
}

// A capture whose last header line is cut (a collector still writing) ends
// a run that takes up an earlier, failed or killed one as it ends a fresh
// run: failure 62, the capture kept, the whole message before it filed once.
class CutHeaderTest : public ::testing::TestWithParam<bool> {};

TEST_P(CutHeaderTest, ACutHeaderLineEndsAResumedRunAsAFreshRun) {
  const bool kill = GetParam();
  const std::string capture = SweepMessage("QB1AAA", "6001_QB1BBS", "Rig for sale",
                                           {"Two lines of text,", "Ask for Ann."}) +
                              "From    : QB1ZZZ QB1BBS\r\nTo      : ALL\r\nDate    : 14 M";
  WholeRun fresh;
  fresh.WriteFile(kSweepCapture, capture);
  UnflushedHostFiles fresh_host(fresh);
  RecordingHostFiles recording(fresh_host);
  ASSERT_EQ(fresh.Run(recording, kCommand), 1);
  ASSERT_EQ(LastLoggedCode(fresh), 62);
  ASSERT_TRUE(fresh.Exists(kSweepCapture));
  std::vector<std::string> problems;
  for (long n = 1; n <= static_cast<long>(recording.Calls().size()); ++n) {
    WholeRun station;
    station.WriteFile(kSweepCapture, capture);
    if (!EndRunAt(station, n, kill)) continue;
    std::vector<std::string> found;
    const int status = station.Run(kCommand);
    if (status != 1 || LastLoggedCode(station) != 62) {
      found.push_back("exit " + std::to_string(status) + ", code " +
                      std::to_string(LastLoggedCode(station)));
    }
    if (!station.Exists(kSweepCapture)) found.push_back("capture deleted");
    int copies = 0;
    for (const auto& [name, bytes] : TakeSnapshot(station)) {
      copies += name.rfind("BBS/SALE/SALE.", 0) == 0 &&
                bytes.find("\r\nMsgid   : 6001_QB1BBS\r\n") != std::string::npos;
    }
    if (copies != 1) found.push_back("6001 in " + std::to_string(copies) + " files");
    for (const auto& problem : found) {
      problems.push_back("call " + std::to_string(n) + ": " + problem);
    }
  }
  std::string summary = std::to_string(problems.size()) + " problems\n";
  for (std::size_t i = 0; i < problems.size() && i < 20; ++i) summary += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << summary;
}

std::string EndingName(const ::testing::TestParamInfo<bool>& ended) {
  return ended.param ? "Killed" : "Failed";
}

INSTANTIATE_TEST_SUITE_P(EndedRuns, CutHeaderTest, ::testing::Values(false, true), EndingName);
INSTANTIATE_TEST_SUITE_P(EndedRuns, CutCaptureTest, ::testing::Values(true), EndingName);
// Reproduces a resumed capture cut mid-line filed twice after a failed run.
INSTANTIATE_TEST_SUITE_P(FailedRuns, CutCaptureTest, ::testing::Values(false), EndingName);

}  // namespace
}  // namespace vortane::testing
