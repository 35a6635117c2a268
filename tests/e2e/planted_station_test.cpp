#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/stream_digest.h"
#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// A hidden copy of another station's run, in a message directory it shares.
const std::string kOthers = ".vortane-fedcba9876543210-9.tmp";

// The collecting program's user may write the station directory: whatever it
// plants there, a run touches nothing outside the station, never blocks and
// never reads without bound, says what it refused, and the next run after
// the operator removed it files as usual.
class PlantedStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshStation();
    fs::create_directories(outside_);
    std::ofstream(outside_ + "/passwd", std::ios::binary) << "root:x:0:0::/root:/bin/sh\n";
    std::ofstream(outside_ + "/secret", std::ios::binary) << "only root reads this\n";
    ::chmod((outside_ + "/secret").c_str(), 0600);
  }

  // The demo station as it comes.
  void FreshStation() const {
    fs::remove_all(station_);
    fs::copy(SourcePath() + "/examples/demo-station", station_, fs::copy_options::recursive);
  }

  CommandResult Run() { return RunIn(station_); }

  static CommandResult RunIn(const std::string& station) {
    // A run that blocked would be ended by the time-out, with status 124.
    // The clock stands still, so that two stations file the same bytes.
    return RunCommandIn(station,
                        FakedClock("1994-03-14 12:05:00") + "timeout 20 '" + BinaryPath() + "'");
  }

  // The files below a directory by their paths relative to it, and their bytes.
  static std::map<std::string, std::string> FilesBelow(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), directory).string()] = ReadWholeFile(entry.path());
      }
    }
    return files;
  }

  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(outside_)) {
      // A directory's time changes with any entry made in it, or removed.
      files[entry.path().string()] =
          std::to_string(entry.last_write_time().time_since_epoch().count()) + ":" +
          (entry.is_directory() ? "" : ReadWholeFile(entry.path()));
    }
    return files;
  }

  std::string In(const std::string& name) const { return station_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(In(name), std::ios::binary) << bytes;
  }

  static std::string Hex(const std::string& text) {
    std::string hex;
    AppendHex(hex, text);
    return hex;
  }

  // A journal of checked lines: one batch of the renames given, not followed
  // by a line that says it is in place.
  void WriteJournal(const std::vector<std::string>& renames) const {
    std::string lines = JournalLine("begin");
    for (const auto& rename : renames) lines += JournalLine(rename);
    lines += JournalLine("commit " + std::to_string(renames.size()));
    Write(".vortane-journal-VORTANE.MSG", lines);
  }

  // Every entry of the station as it stands, links not followed: its kind,
  // size, time and bytes.
  std::map<std::string, std::string> Station() const {
    std::map<std::string, std::string> entries;
    entries[station_] = std::to_string(fs::last_write_time(station_).time_since_epoch().count());
    for (const auto& entry : fs::recursive_directory_iterator(station_)) {
      const fs::file_status status = entry.symlink_status();
      std::string& seen = entries[entry.path().string()];
      seen = std::to_string(static_cast<int>(status.type())) + ":" +
             std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
      if (fs::is_regular_file(status)) seen += ":" + ReadWholeFile(entry.path());
    }
    return entries;
  }

  // A hidden copy of the bytes, and a journal of checked lines that puts it
  // in place under the name, as a run writes them.
  void PlantBatch(const std::string& directory, const std::string& name,
                  const std::string& bytes) const {
    std::string host_directory = directory;
    for (char& c : host_directory) c = c == '\\' ? '/' : c;
    Write(host_directory + kCopy, bytes);
    JournalRename rename;
    rename.directory = directory;
    rename.copy_name = kCopy;
    rename.target_name = name;
    rename.size = bytes.size();
    rename.digest = DigestOf(bytes);
    Write(kJournal, BatchLines("", {rename}));
  }

  // A journal of a checked line saying that an append in place to the named
  // file was under way: a run puts back the tail it gives, from offset 0.
  void PlantAppend(const std::string& directory, const std::string& name,
                   const std::string& tail) const {
    JournalAppend append;
    append.directory = directory;
    append.name = name;
    append.length = 99999999999;
    append.lead_digest = DigestOf("");
    append.tail = tail;
    Write(kJournal, AppendBeginsLine(append));
  }

  // A journal of a checked line saying that a batch was appending text in
  // place to the named file: a run cuts it back and puts back the tail.
  void PlantExtend(const std::string& directory, const std::string& name,
                   const std::string& tail) const {
    JournalAppend extend;
    extend.directory = directory;
    extend.name = name;
    extend.lead_digest = DigestOf("");
    extend.tail = tail;
    Write(kJournal, ExtendBeginsLine(extend));
  }

  // Each plants what the run finds, which refuses naming the journal and
  // touches nothing; once the operator has removed the journal, the next run
  // files as usual and clears what was planted.
  struct Refused {
    const char* name;
    std::function<void()> plant;
    std::string reason;
  };
  void ExpectRefused(const std::vector<Refused>& cases) {
    const std::string setup = ReadWholeFile(In("HALDREN.CFG"));
    for (const Refused& each : cases) {
      SCOPED_TRACE(each.name);
      FreshStation();
      each.plant();
      const auto station_before = Station();
      const auto outside_before = Outside();

      const CommandResult first = Run();
      EXPECT_EQ(first.status, 255) << first.output;
      EXPECT_NE(first.output.find("vortane: " + kJournal + " is no journal of this program (" +
                                  each.reason + "); nothing was done."),
                std::string::npos)
          << first.output;
      EXPECT_EQ(Station(), station_before);
      EXPECT_EQ(Outside(), outside_before);

      fs::remove(In(kJournal));
      const CommandResult next = Run();
      EXPECT_EQ(next.status, 0) << next.output;
      EXPECT_EQ(ReadWholeFile(In("LASTDATA")), " 3\r\n");
      EXPECT_EQ(ReadWholeFile(In("HALDREN.CFG")), setup);
      EXPECT_FALSE(fs::exists(In("VORTANE.MSG")));
      EXPECT_TRUE(fs::exists(In("ZELTSALE.MSG")));
      EXPECT_EQ(Outside(), outside_before);
      // A message directory may be another station's too: only the station
      // directory is the station's alone to clear.
      for (const auto& entry : fs::directory_iterator(station_)) {
        EXPECT_NE(entry.path().filename().string().rfind(".vortane-", 0), 0u) << entry.path();
      }
    }
  }

  static inline const std::string kJournal = ".vortane-journal-VORTANE.MSG";
  static inline const std::string kCopy = ".vortane-0123456789abcdef-1.tmp";

  const ScratchDirectory scratch_{"vortane-planted"};
  const std::string station_ = scratch_.PathOf("station");
  const std::string outside_ = scratch_.PathOf("outside");
};

TEST_F(PlantedStationTest, NothingPlantedIsObeyedFollowedOrWaitedOn) {
  const std::string journal = ".vortane-journal-VORTANE.MSG";
  const std::string copy = ".vortane-0123456789abcdef-1.tmp";
  const std::string rename_into_place =
      "rename " + Hex("") + " " + Hex(copy) + " " + Hex("LASTDATA") + " 2 0000000000000000";
  struct Case {
    const char* name;
    std::function<void()> plant;
    int status;                        // of the run that finds it
    std::string said;                  // part of what that run says
    std::vector<std::string> planted;  // what the operator removes after it
  };
  const std::vector<Case> cases = {
      {"a FIFO as the journal",
       [&] { ::mkfifo(In(journal).c_str(), 0666); },
       255,
       journal + " is no journal of this program (it is not a regular file)",
       {journal}},
      // An earlier version's record is taken up as the journal only when it
      // is the run's own ordinary file; anything else there is left over.
      {"a FIFO as an earlier version's record",
       [&] { ::mkfifo(In(".vortane-progress-VORTANE.MSG").c_str(), 0666); },
       0,
       "",
       {}},
      {"an 8 GB sparse earlier record",
       [&] {
         Write(".vortane-progress-VORTANE.MSG", "");
         fs::resize_file(In(".vortane-progress-VORTANE.MSG"), 8ULL << 30);
       },
       255,
       "(it is larger than any run writes)",
       {journal}},
      {"a link as the journal",
       [&] { fs::create_symlink(outside_ + "/passwd", In(journal)); },
       255,
       "(it is not a regular file)",
       {journal}},
      {"a directory as the journal",
       [&] { fs::create_directory(In(journal)); },
       255,
       "(it is not a regular file)",
       {journal}},
      {"an 8 GB sparse journal",
       [&] {
         Write(journal, "");
         fs::resize_file(In(journal), 8ULL << 30);
       },
       255,
       "(it is larger than any run writes)",
       {journal}},
      // A journal that names a file outside, or an absolute directory, is no
      // journal of the station's files.
      {"a journal renaming a path outside",
       [&] {
         Write(copy, "x");
         WriteJournal({"rename " + Hex("") + " " + Hex(copy) + " " + Hex("../outside/passwd") +
                       " 1 0000000000000000"});
       },
       0,
       "",
       {}},
      {"a journal naming an outside directory",
       [&] {
         WriteJournal({"rename " + Hex(outside_ + "/") + " " + Hex(copy) + " " + Hex("passwd") +
                       " 2 0000000000000000"});
       },
       255,
       "(it names a directory that HALDREN.CFG does not give)",
       {journal}},
      {"an append in place naming an outside file",
       [&] {
         Write(journal, JournalLine("append " + Hex(outside_ + "/") + " " + Hex("passwd") +
                                    " 0 0 5 0000000000000000 0 0000000000000000 -"));
       },
       255,
       "(it names a directory that HALDREN.CFG does not give)",
       {journal}},
      {"a batch whose copy is a FIFO",
       [&] {
         ::mkfifo(In(copy).c_str(), 0666);
         WriteJournal({rename_into_place});
       },
       0,
       "",
       {}},
      // In a message directory only the copies of this station's runs are
      // its to remove; a FIFO of another station's run there is not touched.
      {"hidden copies that are links, FIFOs, huge or directories",
       [&] {
         Write(journal, JournalLine("run 0123456789abcdef"));
         ::mkfifo(In("MSG/DATA/" + kOthers).c_str(), 0666);
         fs::create_symlink(outside_ + "/secret", In(copy));
         ::mkfifo(In("MSG/DATA/.vortane-0123456789abcdef-2.tmp").c_str(), 0666);
         Write("MSG/DATA/.vortane-0123456789abcdef-3.tmp", "");
         fs::resize_file(In("MSG/DATA/.vortane-0123456789abcdef-3.tmp"), 8ULL << 30);
         fs::create_directory(In("MSG/SALE/.vortane-0123456789abcdef-4.tmp"));
       },
       0,
       "",
       {}},
      {"notes of an earlier version",
       [&] {
         Write(".vortane-commit-1-2-3-1", outside_ + "/secret\n" + In("LASTDATA") + "\n");
         Write(".vortane-append-LASTDATA", "0 0 0 0 5 0 0\n");
       },
       0,
       "",
       {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    FreshStation();
    each.plant();
    const auto outside_before = Outside();

    const CommandResult first = Run();
    EXPECT_EQ(first.status, each.status) << first.output;
    EXPECT_NE(first.output.find(each.said), std::string::npos) << first.output;
    EXPECT_EQ(Outside(), outside_before);
    if (each.status != 0) {
      EXPECT_TRUE(fs::exists(In("VORTANE.MSG")));
      EXPECT_FALSE(fs::exists(In("LASTDATA")));
    }

    for (const auto& name : each.planted) fs::remove_all(In(name));
    const CommandResult next = Run();
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(ReadWholeFile(In("LASTDATA")), " 3\r\n");
    EXPECT_FALSE(fs::exists(In("VORTANE.MSG")));
    EXPECT_EQ(Outside(), outside_before);
    for (const auto& entry : fs::recursive_directory_iterator(station_)) {
      const std::string name = entry.path().filename().string();
      // A directory at a hidden name cannot be removed, and is never obeyed.
      if (name.rfind(".vortane-", 0) == 0 && name != kOthers) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
      }
    }
  }
}

// The collecting program's user may put a link in place of the message
// directory: a root run would then write wherever it points.
TEST_F(PlantedStationTest, AnotherUsersLinkAsTheMessageDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const std::string plain = scratch_.PathOf("plain");
  fs::copy(station_, plain, fs::copy_options::recursive);
  ASSERT_EQ(RunIn(plain).status, 0);
  ASSERT_EQ(::chmod(station_.c_str(), 01777), 0);
  fs::rename(In("MSG"), outside_ + "/MSG");
  fs::create_symlink(outside_ + "/MSG", In("MSG"));
  ASSERT_EQ(::lchown(In("MSG").c_str(), 4242, 4242), 0);
  const auto outside_before = Outside();

  const CommandResult refused = Run();
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.output.find("Path/File access error\n" + In("MSG") +
                                " is a symbolic link of user 4242, not followed: a run as user 0 "
                                "follows only links of that user or of root\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(Outside(), outside_before);
  EXPECT_TRUE(fs::exists(In("VORTANE.MSG")));
  EXPECT_FALSE(fs::exists(In("LASTDATA")));

  // The operator's own link, or root's, is followed as ever.
  ASSERT_EQ(::lchown(In("MSG").c_str(), 0, 0), 0);
  const CommandResult filed = Run();
  EXPECT_EQ(filed.status, 0) << filed.output;
  EXPECT_EQ(FilesBelow(outside_ + "/MSG"), FilesBelow(plain + "/MSG"));
  EXPECT_EQ(ReadWholeFile(In("LASTDATA")), ReadWholeFile(plain + "/LASTDATA"));
  EXPECT_FALSE(fs::exists(In("VORTANE.MSG")));
}

// Anyone who may write the station directory can write journal lines with
// good digests: a journal is obeyed only where it has a run write the files a
// run writes, each in the directory a run writes it in.
TEST_F(PlantedStationTest, AJournalNamingAFileNoRunWritesIsRefused) {
  const std::string setup = "qb9xx\r\nx\r\nx\r\nx\r\nx\r\n\r\nDATA MSG\\SALE\\\r\n1000\r\n";
  const std::string message = "From: QB9XX\r\nTo: ALL\r\nSubject: planted\r\n\r\nbody\r\n";
  ExpectRefused({
      {"a rename to HALDREN.CFG", [&] { PlantBatch("", "HALDREN.CFG", setup); },
       "it names HALDREN.CFG, which no run writes"},
      {"a rename to a capture file", [&] { PlantBatch("", "ZELTSALE.MSG", message); },
       "it names ZELTSALE.MSG, which no run writes"},
      {"a rename to a counter's name in a message directory",
       [&] { PlantBatch("MSG\\DATA\\", "LASTDATA", " 41\r\n"); },
       "it names LASTDATA, which no run writes"},
      {"a rename to another area's message in a message directory",
       [&] { PlantBatch("MSG\\DATA\\", "SALE.001", message); },
       "it names SALE.001, which no run writes"},
      // A message directory may lie outside the station directory.
      {"an append outside the station",
       [&] {
         fs::remove_all(In("MSG/SALE"));
         fs::create_directory_symlink(outside_, In("MSG/SALE"));
         PlantAppend("MSG\\SALE\\", "passwd", "toor::0:0::/root:/bin/sh\n");
       },
       "it names passwd, which no run appends to"},
      {"an append to a capture file", [&] { PlantAppend("", "VORTANE.MSG", message); },
       "it names VORTANE.MSG, which no run appends to"},
      {"an append to a message file",
       [&] {
         Write("MSG/DATA/DATA.001", message);
         PlantAppend("MSG\\DATA\\", "DATA.001", message);
       },
       "it names DATA.001, which no run appends to"},
      {"a batch's text in place in the setup file", [&] { PlantExtend("", "HALDREN.CFG", "x"); },
       "it names HALDREN.CFG, which no run appends to"},
      {"a batch's text in place in a counter", [&] { PlantExtend("", "LASTDATA", " 41\r\n"); },
       "it names LASTDATA, which no run appends to"},
      // A second name lets whoever holds it write the file later.
      {"a journal with a second name",
       [&] {
         PlantBatch("", "LASTDATA", " 41\r\n");
         fs::create_hard_link(In(kJournal), outside_ + "/journal");
       },
       "it has another name too"},
      {"a copy with a second name",
       [&] {
         PlantBatch("", "LASTDATA", " 41\r\n");
         fs::create_hard_link(In(kCopy), outside_ + "/copy");
       },
       "the hidden copy " + kCopy + " it names has another name too"},
      {"an appended file with a second name",
       [&] {
         Write("ERROR.LOG", "");
         fs::create_hard_link(In("ERROR.LOG"), outside_ + "/log");
         PlantAppend("", "ERROR.LOG", message);
       },
       "the file ERROR.LOG it would put back has another name too"},
      {"a reject file in place with a second name",
       [&] {
         Write("VORTANE.REJ", "older\r\n");
         fs::create_hard_link(In("VORTANE.REJ"), outside_ + "/reject");
         PlantExtend("", "VORTANE.REJ", "x");
       },
       "the file VORTANE.REJ it would put back has another name too"},
  });
}

// As cron and sshd refuse files that others could have written, a run obeys
// only a journal, hidden copy and appended file of its own user.
TEST_F(PlantedStationTest, AJournalOrCopyOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  constexpr uid_t kAnotherUser = 4242;
  const auto give = [](const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kAnotherUser, kAnotherUser), 0) << path;
  };
  ExpectRefused({
      {"a journal of another user",
       [&] {
         PlantBatch("", "LASTDATA", " 41\r\n");
         give(In(kJournal));
       },
       "it belongs to another user"},
      {"a copy of another user",
       [&] {
         PlantBatch("", "LASTDATA", " 41\r\n");
         give(In(kCopy));
       },
       "the hidden copy " + kCopy + " it names belongs to another user"},
      {"an appended file of another user",
       [&] {
         Write("ERROR.LOG", "");
         give(In("ERROR.LOG"));
         PlantAppend("", "ERROR.LOG", "x");
       },
       "the file ERROR.LOG it would put back belongs to another user"},
      {"a reject file in place of another user",
       [&] {
         Write("VORTANE.REJ", "older\r\n");
         give(In("VORTANE.REJ"));
         PlantExtend("", "VORTANE.REJ", "x");
       },
       "the file VORTANE.REJ it would put back belongs to another user"},
  });
}

}  // namespace
}  // namespace vortane::testing
