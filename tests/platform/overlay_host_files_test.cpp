#include "platform/overlay_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture_text.h"
#include "support/sweep_station.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

// Every file as the overlay shows it, by the same relative names as a
// snapshot of the real station; the program's hidden files left out.
Snapshot OverlayView(OverlayHostFiles& overlay, const TempStation& station,
                     const std::vector<std::string>& directories) {
  Snapshot files;
  for (const std::string& directory : directories) {
    std::vector<std::string> names;
    if (overlay.ListDirectory(station.PathOf(directory), &names) != 0) continue;
    for (const std::string& name : names) {
      const std::string relative = directory.empty() ? name : directory + "/" + name;
      std::string bytes;
      if (name.front() != '.' && overlay.ReadWhole(station.PathOf(relative), &bytes)) {
        files[relative] = bytes;
      }
    }
  }
  return files;
}

Snapshot WithoutHidden(Snapshot files) {
  std::erase_if(files, [](const auto& entry) {
    const std::string& name = entry.first;
    return name.front() == '.' || name.find("/.") != std::string::npos;
  });
  return files;
}

// A run through the overlay leaves the real station byte for byte as it was,
// and shows, through the overlay, the station a real run leaves: also a run
// that replaces message files, appends to the index files and the report,
// sets text aside and fails on a file it may not write.
TEST(OverlayHostFilesTest, ARunThroughItChangesNothingAndShowsWhatARealRunLeaves) {
  struct Case {
    const char* name;
    const char* command_line;
    std::string capture_name;
    std::string capture;
    int status = 0;
    bool read_only_index = false;
  };
  const std::string two =
      CaptureMessage("QB2AB", "First", {"one"}) + CaptureMessage("QB3AB", "Second", {"two"});
  const std::vector<Case> cases = {
      {"fresh", "", "VORTANE.MSG", two},
      {"wrapping area", "/SALE /O X", "ZELTSALE.MSG",
       two + CaptureMessage("QB4AB", "Third", {"three"})},
      {"set aside", "", "VORTANE.MSG", "stray\r\n" + two + "\x1a" + "tail"},
      {"failing", "", "VORTANE.MSG", two, 1, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    WholeRun real;
    WholeRun checked;
    for (WholeRun* station : {&real, &checked}) {
      station->WriteFile("LASTSALE", " 198\r\n");
      station->WriteFile("BBS/SALE/SALE.001", "an old message\r\n");
      station->WriteFile("BBS/SALE/SALE1.IDX", ".198 < OLD, old\r\n");
      station->WriteFile("ZELTSALE.OUT", "an earlier report\r\n");
      station->WriteFile(each.capture_name, each.capture);
      if (each.read_only_index) {
        station->WriteFile("BBS/DATA/DATA0.IDX", "");
        station->MakeReadOnly("BBS/DATA/DATA0.IDX");
      }
    }
    const Snapshot before = TakeSnapshot(checked);
    OverlayHostFiles overlay(checked.Files());
    const int through = checked.Run(overlay, each.command_line);
    const int status = real.Run(each.command_line);
    EXPECT_EQ(status, each.status);
    EXPECT_EQ(through, status);
    EXPECT_EQ(TakeSnapshot(checked), before);
    EXPECT_EQ(OverlayView(overlay, checked, {"", "BBS/DATA", "BBS/SALE"}),
              WithoutHidden(TakeSnapshot(real)));
  }
}

TEST(OverlayHostFilesTest, ChangesNameWhatARunWouldCreateReplaceAndDelete) {
  TempStation station;
  station.WriteFile("OLD", "old\r\n");
  station.WriteFile("LOG", "first\r\n");
  station.WriteFile("GONE", "x");
  OverlayHostFiles overlay(station.Files());
  const int copy = overlay.Open(station.PathOf(".copy"), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(copy, 0);
  ASSERT_EQ(overlay.Write(copy, "new\r\n", 5), 5);
  ASSERT_EQ(overlay.Close(copy), 0);
  ASSERT_EQ(overlay.Rename(station.PathOf(".copy"), station.PathOf("OLD")), 0);
  const int log = overlay.Open(station.PathOf("LOG"), O_WRONLY | O_APPEND, 0);
  ASSERT_GE(log, 0);
  ASSERT_EQ(overlay.Write(log, "second\r\n", 8), 8);
  ASSERT_EQ(overlay.Close(log), 0);
  ASSERT_EQ(overlay.Unlink(station.PathOf("GONE")), 0);
  const int made = overlay.Open(station.PathOf("NEW"), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(made, 0);
  ASSERT_EQ(overlay.Close(made), 0);

  using Kind = OverlayHostFiles::Change::Kind;
  std::vector<std::pair<std::string, Kind>> changes;
  for (const auto& change : overlay.Changes()) changes.emplace_back(change.path, change.kind);
  const std::vector<std::pair<std::string, Kind>> expected = {
      {station.PathOf("GONE"), Kind::kDeleted},
      {station.PathOf("LOG"), Kind::kGrown},
      {station.PathOf("NEW"), Kind::kCreated},
      {station.PathOf("OLD"), Kind::kReplaced},
  };
  EXPECT_EQ(changes, expected);
  std::string bytes;
  ASSERT_TRUE(overlay.ReadWhole(station.PathOf("LOG"), &bytes));
  EXPECT_EQ(bytes, "first\r\nsecond\r\n");
  EXPECT_EQ(station.ReadFile("LOG"), "first\r\n");
  EXPECT_EQ(station.ReadFile("OLD"), "old\r\n");
  EXPECT_EQ(station.Listing(), "GONE\nLOG\nOLD\n");
  // The real host's refusals still come.
  EXPECT_EQ(overlay.Open(station.PathOf("NO/SUCH"), O_WRONLY | O_CREAT, 0644), -ENOENT);
}

// A positioned write lands at its offset and leaves the descriptor's own
// offset where it was, on the real host and in the overlay alike, and the
// overlay's reaches no real file.
TEST(OverlayHostFilesTest, WritesAtAnOffsetAsTheRealHostDoes) {
  const auto write_at_offsets = [](HostFiles& host, const std::string& path) {
    const int fd = host.Open(path, O_WRONLY | O_TRUNC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(host.Write(fd, "hello", 5), 5);
    EXPECT_EQ(host.WriteAt(fd, "J", 1, 0), 1);
    EXPECT_EQ(host.Write(fd, "!", 1), 1);
    EXPECT_EQ(host.WriteAt(fd, "x", 1, 8), 1);
    EXPECT_EQ(host.Close(fd), 0);
  };
  const std::string expected("Jello!\0\0x", 9);
  TempStation station;
  station.WriteFile("REAL", "old text");
  station.WriteFile("SEEN", "old text");
  write_at_offsets(station.Files(), station.PathOf("REAL"));
  EXPECT_EQ(station.ReadFile("REAL"), expected);
  OverlayHostFiles overlay(station.Files());
  write_at_offsets(overlay, station.PathOf("SEEN"));
  std::string bytes;
  ASSERT_TRUE(overlay.ReadWhole(station.PathOf("SEEN"), &bytes));
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(station.ReadFile("SEEN"), "old text");
}

}  // namespace
}  // namespace vortane::testing
