#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/journal.h"
#include "support/forwarding_host_files.h"
#include "support/whole_run.h"
#include "textio/station_files.h"

namespace vortane::testing {
namespace {

// Keeps what a run writes to its journals, each write apart.
class JournalWrites : public ForwardingHostFiles {
 public:
  using ForwardingHostFiles::ForwardingHostFiles;

  int Open(const std::string& path, int flags, int mode) override {
    const int fd = ForwardingHostFiles::Open(path, flags, mode);
    if (fd >= 0) journals_[fd] = path.find("/.vortane-journal-") != std::string::npos;
    return fd;
  }
  long Write(int fd, const void* buffer, std::size_t count) override {
    const long written = ForwardingHostFiles::Write(fd, buffer, count);
    if (written > 0 && journals_[fd]) {
      writes.emplace_back(static_cast<const char*>(buffer), static_cast<std::size_t>(written));
    }
    return written;
  }

  std::vector<std::string> writes;

 private:
  std::map<int, bool> journals_;
};

// Every file a run names in its journal is one that the next run's recovery
// obeys a journal for: the files of the station and of its areas, each in its
// directory, appended to or replaced as the run journals it.
TEST(JournaledFilesTest, EveryFileARunJournalsIsOneItWrites) {
  WholeRun station;
  // Area NEWS files its messages in the station directory.
  station.WriteFile("HALDREN.CFG", CrLf({"qb1bbs", "x", "x", "x", "x", "", "DATA BBS\\DATA\\",
                                         "500", "SALE BBS\\SALE\\", "1", "NEWS ", "200"}));
  const std::string message = CaptureMessage("QB1AA", "Offer", {"body"});
  station.WriteFile("VORTANE.MSG", "text before the first message\r\n" + message + message);
  station.WriteFile("ZELTSALE.MSG", message);
  station.WriteFile("ZELTSALE.OUT", "an earlier report\r\n");
  station.WriteFile("ZELTNEWS.MSG", message);
  JournalWrites journaled(station.Files());
  EXPECT_EQ(station.Run(journaled, ""), 0);
  EXPECT_EQ(station.Run(journaled, "/SALE/ REPORT /O X"), 0);
  EXPECT_EQ(station.Run(journaled, "/NEWS"), 0);

  // The journals name directories as HALDREN.CFG does.
  const std::map<std::string, std::string> host_directories = {
      {"", "station/"}, {"BBS\\DATA\\", "data/"}, {"BBS\\SALE\\", "sale/"}};
  const StationPlaces places = {"station/",
                                {{"DATA", "data/"}, {"SALE", "sale/"}, {"NEWS", "station/"}}};
  std::set<std::string> replaced;
  std::set<std::string> appended;
  for (const std::string& lines : journaled.writes) {
    const JournalContents contents = ReadJournal(lines);
    for (const JournalBatch& batch : contents.open_batches) {
      for (const JournalRename& rename : batch.renames) {
        const std::string& directory = host_directories.at(rename.directory);
        EXPECT_TRUE(IsFileARunWrites(places, directory, rename.target_name, StationWrite::kReplace))
            << directory << rename.target_name;
        replaced.insert(rename.target_name);
      }
    }
    if (contents.open_append) {
      const JournalAppend& append = *contents.open_append;
      const std::string& directory = host_directories.at(append.directory);
      EXPECT_TRUE(IsFileARunWrites(places, directory, append.name, StationWrite::kAppend))
          << directory << append.name;
      appended.insert(append.name);
    }
  }
  for (const std::string name : {"LASTDATA", "DATA.001", "DATA0.IDX", "VORTANE.REJ", "LASTSALE",
                                 "LASTNEWS", "NEWS.001", "NEWS0.IDX"}) {
    EXPECT_EQ(replaced.count(name), 1u) << name;
  }
  EXPECT_EQ(appended, std::set<std::string>{"ZELTSALE.OUT"});
}

}  // namespace
}  // namespace vortane::testing
