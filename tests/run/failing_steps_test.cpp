#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/fault_injecting_host_files.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

const std::string kMessage = CaptureMessage("QB1AAA", "Rig for sale", {"body"});

// A step of a run that fails: the station it fails in, a host call made to
// fail (none when the station alone makes the step fail), and the entry
// the failure leaves in ERROR.LOG.
struct FailingStep {
  const char* step;
  std::function<void(WholeRun&)> prepare;
  HostCall failing_call = HostCall::kOpen;
  const char* failing_path = nullptr;
  int error = 0;
  int code = 0;
  std::string message;
  std::string file;  // the last line but one of the entry, "" when none
};

void WithCapture(WholeRun& station) { station.WriteFile("VORTANE.MSG", kMessage); }

// The capture of one message in a station where the name is this file.
std::function<void(WholeRun&)> WithFile(const std::string& name, const std::string& bytes) {
  return [=](WholeRun& station) {
    WithCapture(station);
    station.WriteFile(name, bytes);
  };
}
std::function<void(WholeRun&)> WithReadOnly(const std::string& name, const std::string& bytes) {
  return [=](WholeRun& station) {
    WithFile(name, bytes)(station);
    station.MakeReadOnly(name);
  };
}
std::function<void(WholeRun&)> WithDirectory(const std::string& name) {
  return [=](WholeRun& station) {
    WithCapture(station);
    station.MakeDirectory(name);
  };
}

// The entry names the file of the failing step, or, where the step names
// none, the file named last before it: the counter file of the pass for a
// read of the capture inside the loop, the capture file for the first one.
TEST(FailingStepsTest, EachStepLeavesItsEntryByteForByte) {
  const FailingStep steps[] = {
      {"setup file cut short",
       WithFile("HALDREN.CFG", CrLf({"qb1bbs", "x", "x", "x", "x", "", "DATA BBS\\DATA\\"})),
       HostCall::kOpen, nullptr, 0, 62, "Input past end of file", "HALDREN.CFG"},
      {"counter file a directory", WithDirectory("LASTDATA"), HostCall::kOpen, nullptr, 0, 75,
       "Path/File access error", "LASTDATA"},
      {"first read of the capture", WithCapture, HostCall::kRead, "VORTANE.MSG", EIO, 57,
       "Device I/O error", "VORTANE.MSG"},
      {"capture cut short in a header",
       [](WholeRun& station) {
         station.WriteFile("VORTANE.MSG", CrLf({"From    : QB1AAA QB1BBS", "To      : ALL"}));
       },
       HostCall::kOpen, nullptr, 0, 62, "Input past end of file", "LASTDATA"},
      {"message directory missing",
       WithFile("HALDREN.CFG", CrLf({"qb1bbs", "x", "x", "x", "x", "DATA NOWHERE\\", "500"})),
       HostCall::kOpen, nullptr, 0, 76, "Path not found", "NOWHERE\\DATA.001"},
      {"index file read-only", WithReadOnly("BBS/DATA/DATA0.IDX", ".000 < QB1OLD,  Old\r\n"),
       HostCall::kOpen, nullptr, 0, 75, "Path/File access error", "BBS\\DATA\\DATA0.IDX"},
      {"reject file a directory",
       [](WholeRun& station) {
         station.WriteFile("VORTANE.MSG", "stray text\r\n" + kMessage);
         station.MakeDirectory("VORTANE.REJ");
       },
       HostCall::kOpen, nullptr, 0, 75, "Path/File access error", "VORTANE.REJ"},
      {"journal full", WithCapture, HostCall::kWrite, ".vortane-journal", ENOSPC, 61, "Disk full",
       ".vortane-journal-VORTANE.MSG"},
      {"report file a directory", WithDirectory("VORTANE.OUT"), HostCall::kOpen, nullptr, 0, 75,
       "Path/File access error", "VORTANE.OUT"},
      {"capture read-only at its deletion", WithReadOnly("VORTANE.MSG", kMessage), HostCall::kOpen,
       nullptr, 0, 75, "Path/File access error", "VORTANE.MSG"},
      {"capture deletion refused", WithCapture, HostCall::kUnlink, "VORTANE.MSG", EPERM, 53,
       "File NOT found   { VORTANE.MSG }", "VORTANE.MSG"},
  };
  for (const FailingStep& each : steps) {
    SCOPED_TRACE(each.step);
    WholeRun station;
    each.prepare(station);
    FaultInjectingHostFiles faults(station.Files());
    if (each.error != 0) faults.FailEveryOn(each.failing_call, each.failing_path, each.error);

    EXPECT_EQ(station.Run(faults, ""), 1);

    const std::string code = std::to_string(each.code);
    std::string entry =
        CrLf({"*** Vortane *** Execution error # " + code, "03-14-1994    12:05:00", each.message});
    if (!each.file.empty()) entry += CrLf({"Last file opened " + each.file});
    entry += CrLf({std::string(66, '-')});
    EXPECT_EQ(station.ReadFile("ERROR.LOG"), entry);
    const std::string shown = "Execution Error # " + code + "  " + each.message;
    EXPECT_EQ(station.Screen().RowText(12).substr(11, shown.size()), shown);
  }
}

}  // namespace
}  // namespace vortane::testing
