#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/stream_digest.h"
#include "support/e2e.h"
#include "support/host_users.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCopy = ".vortane-0123456789abcdef-1.tmp";

// The collecting program runs as a user of its own, which may write the
// station directory. Whatever it leaves there, a run of root or of the
// station's user obeys no file of it and follows no link of it: nothing
// outside the station changes, and a refused run says what it refused.
class SecondUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = SecondUserUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // The other users reach the station through root's scratch directory.
    ::chmod(scratch_.Directory().c_str(), 0755);
  }

  // A fresh demo station of the owner, in a directory of that mode whose
  // group is the collector's; beside it the owner's files that the
  // collector may not write: in a directory all may read, and in one only
  // the owner may enter.
  void MakeStation(const HostUser& owner, mode_t mode) {
    for (const std::string& path : {station_, outside_, private_}) fs::remove_all(path);
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
    GiveTo(station_, owner, kCollector.gid);
    ::chmod(station_.c_str(), mode);
    for (const std::string& path : {outside_, private_}) {
      fs::create_directories(path + "/DATA");
      fs::create_directories(path + "/SALE");
      std::ofstream(path + "/DATA/passwd", std::ios::binary) << "root:x:0:0::/root:/bin/sh\n";
      GiveTo(path, owner, owner.gid);
    }
    ::chmod(private_.c_str(), 0700);
  }

  // Everything below the owner's directories outside the station: names,
  // times and bytes.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> files;
    for (const std::string& top : {outside_, private_}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        files[entry.path().string()] =
            std::to_string(entry.last_write_time().time_since_epoch().count()) + ":" +
            (entry.is_regular_file() ? ReadWholeFile(entry.path()) : "");
      }
    }
    return files;
  }

  std::string In(const std::string& name) const { return station_ + "/" + name; }

  // A shell command of the collector's in the station, which must succeed:
  // what it plants, it may plant.
  void AsCollector(const std::string& command) {
    const CommandResult done =
        RunCommandIn(station_, AsUser(kCollector) + "sh -c " + Quoted(command));
    ASSERT_EQ(done.status, 0) << command << "\n" << done.output;
  }

  // The bytes as a file the collector writes into the station, one that
  // every user may write: only whose it is keeps a run from taking it up.
  void PlantAsCollector(const std::string& name, const std::string& bytes) {
    std::ofstream(plant_, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(plant_.c_str(), 0644);
    AsCollector("cp " + Quoted(plant_) + " " + Quoted(name) + " && chmod 666 " + Quoted(name));
  }

  CommandResult RunAs(const HostUser& user) {
    // A run that blocked would be ended by the time-out, with status 124.
    return RunCommandIn(station_, AsUser(user) + "timeout 20 " + Quoted(BinaryPath()),
                        ErrorOutput::kApart);
  }

  const ScratchDirectory scratch_{"vortane-second-user"};
  const std::string station_ = scratch_.PathOf("station");
  const std::string outside_ = scratch_.PathOf("outside");
  const std::string private_ = scratch_.PathOf("private");
  const std::string plant_ = scratch_.PathOf("planted");
};

// The collector's journal would put its own copy in place as HALDREN.CFG,
// one that files the areas into a directory outside the station.
TEST_F(SecondUserTest, TheCollectorsJournalIsRefused) {
  struct Case {
    const char* name;
    HostUser owner;  // of the station, who runs it
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {"root's station that every user may write", kRoot, 01777},
      {"the station user's station that its group may write", kStationUser, 0775},
  };
  const std::string setup =
      "qb1bbs\r\nx\r\nx\r\nx\r\nx\r\n\r\nDATA ..\\OUTSIDE\\DATA\\\r\n500\r\n"
      "SALE ..\\OUTSIDE\\SALE\\\r\n1000\r\n";
  const std::string journal = ".vortane-journal-A";
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    MakeStation(each.owner, each.mode);
    fs::remove(In("VORTANE.MSG"));
    fs::remove(In("ZELTSALE.MSG"));
    PlantAsCollector(kCopy, setup);
    PlantAsCollector(journal,
                     BatchLines("", {{"", kCopy, "HALDREN.CFG", setup.size(), DigestOf(setup)}}));
    const std::string setup_before = ReadWholeFile(In("HALDREN.CFG"));
    const auto outside_before = Outside();

    const CommandResult run = RunAs(each.owner);
    EXPECT_NE(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.errors.find(journal), std::string::npos) << run.errors;
    EXPECT_EQ(ReadWholeFile(In("HALDREN.CFG")), setup_before);
    EXPECT_EQ(Outside(), outside_before);
  }
}

// The collector moves the message directory aside and puts its own link in
// its place: the run neither files through it nor puts back, through it, an
// append that the collector's journal says was torn (which would cut the
// owner's passwd to nothing).
TEST_F(SecondUserTest, NoLinkOfTheCollectorIsFollowed) {
  struct Case {
    const char* name;
    HostUser owner;  // of the station and the directories outside, who runs it
    bool outside;    // the link names the directory all may read, else the private one
    bool journal;    // the collector also plants a journal of an append to passwd
    std::string said;
  };
  const std::string journal = ".vortane-journal-VORTANE.MSG";
  const std::vector<Case> cases = {
      {"root's run, a link to a directory outside, a journal", kRoot, true, true, journal},
      {"root's run, a link to a mode-700 directory, a journal", kRoot, false, true, journal},
      {"the station user's run, a link to a directory outside, a journal", kStationUser, true, true,
       journal},
      {"the station user's run, a link to a mode-700 directory, a journal", kStationUser, false,
       true, journal},
      {"root's run, a link to a directory outside", kRoot, true, false,
       "station/MSG is a symbolic link of user 64202, not followed"},
      {"the station user's run, a link to a mode-700 directory", kStationUser, false, false,
       "station/MSG is a symbolic link of user 64202, not followed"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    MakeStation(each.owner, 0775);
    AsCollector("mv MSG MSG.OLD && ln -s " + Quoted(each.outside ? outside_ : private_) + " MSG");
    if (each.journal) {
      JournalAppend append;
      append.directory = "MSG\\DATA\\";
      append.name = "passwd";
      append.length = 5;
      append.lead_digest = DigestOf("");
      PlantAsCollector(journal, AppendBeginsLine(append));
    }
    const std::string setup_before = ReadWholeFile(In("HALDREN.CFG"));
    const auto outside_before = Outside();

    const CommandResult run = RunAs(each.owner);
    EXPECT_NE(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.errors.find(each.said), std::string::npos) << run.errors;
    EXPECT_EQ(ReadWholeFile(In("HALDREN.CFG")), setup_before);
    EXPECT_EQ(Outside(), outside_before);
  }
}

}  // namespace
}  // namespace vortane::testing
