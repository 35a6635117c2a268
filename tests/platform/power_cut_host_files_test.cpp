/*
 * Checks a wrapper over the host files that tracks what has been flushed and, when the power is
 * cut, turns the station directory into what a disk could hold afterwards. Each case makes its own
 * station, writes the old files directly before the wrapper is made so that they count as flushed,
 * sends its calls through StationCalls, cuts the power and compares a snapshot. The fate picks
 * which unflushed changes survive: none, renames, names, or some of the written sectors by seed.
 * The last test cuts in the middle of a call sequence, inside a child process.
 */
#include "support/power_cut_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/sweep_station.h"

namespace vortane::testing {
namespace {

// The host calls of a case, made through the double over a station whose
// counter file LASTSALE holds " 198\r\n" when the double is made.
class StationCalls {
 public:
  StationCalls(PowerCutHostFiles& host, const TempStation& station)
      : host_(host), station_(station) {}

  // Makes three host calls, open, write and close, or four with fsync, which matters where a cut
  // is set by call number. O_TRUNC keeps an existing file and its inode, so this is a write in
  // place.
  void Write(const std::string& name, const std::string& bytes, bool fsync = false) {
    const int fd = host_.Open(station_.PathOf(name), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(host_.Write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    if (fsync) {
      ASSERT_EQ(host_.Fsync(fd), 0);
    }
    ASSERT_EQ(host_.Close(fd), 0);
  }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(host_.Rename(station_.PathOf(from), station_.PathOf(to)), 0);
  }
  void Exchange(const std::string& from, const std::string& to) {
    ASSERT_EQ(host_.Exchange(station_.PathOf(from), station_.PathOf(to)), 0);
  }
  void Unlink(const std::string& name) { ASSERT_EQ(host_.Unlink(station_.PathOf(name)), 0); }
  void SyncFileSystem() { FlushDirectory(true); }
  void FsyncDirectory() { FlushDirectory(false); }

 private:
  // The descriptor is the directory's: SyncFileSystem on it flushes names and bytes of the files,
  // Fsync just the names in the directory.
  void FlushDirectory(bool whole_file_system) {
    const int fd = host_.Open(station_.Directory(), O_RDONLY | O_DIRECTORY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(whole_file_system ? host_.SyncFileSystem(fd) : host_.Fsync(fd), 0);
    ASSERT_EQ(host_.Close(fd), 0);
  }

  PowerCutHostFiles& host_;
  const TempStation& station_;
};

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct CutCase {
  const char* what;
  std::function<void(StationCalls&)> calls;
  Snapshot after_drop_all;
  Snapshot after_keep_renames;
  Snapshot after_keep_names;
  const Snapshot& After(PowerCutFate fate) const {
    switch (fate) {
      case PowerCutFate::kDropAll:
        return after_drop_all;
      case PowerCutFate::kKeepRenames:
        return after_keep_renames;
      default:
        break;
    }
    return after_keep_names;
  }
};

TEST(PowerCutHostFilesTest, LeavesWhatWasFlushedAndWhatEachFateKeeps) {
  const std::string old_counter = " 198\r\n";
  const std::string new_counter = " 199\r\n";
  // Each case with what a cut leaves when all is dropped, when the renames
  // are kept and when the names are kept.
  const std::vector<CutCase> cases = {
      {"writes in place and a new file",
       [&](StationCalls& calls) {
         // Neither write is flushed, so the old counter comes back under each fate. When names are
         // kept, NEW.TXT exists but without its bytes.
         calls.Write("LASTSALE", new_counter);
         calls.Write("NEW.TXT", "new");
       },
       {{"LASTSALE", old_counter}},
       {{"LASTSALE", old_counter}},
       {{"LASTSALE", old_counter}, {"NEW.TXT", ""}}},
      {"the same, then a flush of the file system",
       [&](StationCalls& calls) {
         calls.Write("LASTSALE", new_counter);
         calls.Write("NEW.TXT", "new");
         calls.SyncFileSystem();
       },
       {{"LASTSALE", new_counter}, {"NEW.TXT", "new"}},
       {{"LASTSALE", new_counter}, {"NEW.TXT", "new"}},
       {{"LASTSALE", new_counter}, {"NEW.TXT", "new"}}},
      {"a write in place and its fsync",
       [&](StationCalls& calls) { calls.Write("LASTSALE", new_counter, true); },
       {{"LASTSALE", new_counter}},
       {{"LASTSALE", new_counter}},
       {{"LASTSALE", new_counter}}},
      {"a new file renamed over the old",
       [&](StationCalls& calls) {
         calls.Write(".new", new_counter);
         // The rename can outlive the bytes: where it is kept, LASTSALE names a file whose
         // contents never reached the disk, so both old and new counter are gone.
         calls.Rename(".new", "LASTSALE");
       },
       {{"LASTSALE", old_counter}},
       {{"LASTSALE", ""}},
       {{"LASTSALE", ""}}},
      {"the same with the new file fsynced first",
       [&](StationCalls& calls) {
         // Fsync secures the bytes of .new but not its name or the rename, so a cut leaves the old
         // or the new counter whole, never an empty file.
         calls.Write(".new", new_counter, true);
         calls.Rename(".new", "LASTSALE");
       },
       {{"LASTSALE", old_counter}},
       {{"LASTSALE", new_counter}},
       {{"LASTSALE", new_counter}}},
      {"a new file renamed over the old and the directory fsynced",
       [&](StationCalls& calls) {
         calls.Write(".new", new_counter);
         calls.Rename(".new", "LASTSALE");
         // Flushing the directory makes the rename last but not the bytes, so LASTSALE is empty
         // under each fate.
         calls.FsyncDirectory();
       },
       {{"LASTSALE", ""}},
       {{"LASTSALE", ""}},
       {{"LASTSALE", ""}}},
      {"a flushed file renamed over the old",
       [&](StationCalls& calls) {
         calls.Write(".new", new_counter);
         // With .new flushed, name and bytes, before the rename, a dropped rename leaves both
         // files in place instead of just the old one.
         calls.SyncFileSystem();
         calls.Rename(".new", "LASTSALE");
       },
       {{".new", new_counter}, {"LASTSALE", old_counter}},
       {{"LASTSALE", new_counter}},
       {{"LASTSALE", new_counter}}},
      {"a flushed file exchanged with the old",
       [&](StationCalls& calls) {
         calls.Write(".new", new_counter);
         calls.SyncFileSystem();
         // An exchange is kept or dropped as a whole: the two counters stand under their old names
         // or swapped, and neither file is lost.
         calls.Exchange(".new", "LASTSALE");
       },
       {{".new", new_counter}, {"LASTSALE", old_counter}},
       {{".new", old_counter}, {"LASTSALE", new_counter}},
       {{".new", old_counter}, {"LASTSALE", new_counter}}},
      {"an unlink, and a new file that may take the inode number",
       [&](StationCalls& calls) {
         // Unlinking frees the inode number, and NEW.TXT may be given it. The old file must still
         // come back when the unlink is dropped, so the number alone cannot tell the two apart.
         calls.Unlink("LASTSALE");
         calls.Write("NEW.TXT", "new");
       },
       {{"LASTSALE", old_counter}},
       {{"LASTSALE", old_counter}},
       {{"NEW.TXT", ""}}},
  };
  for (const CutCase& each : cases) {
    for (const PowerCutFate fate :
         {PowerCutFate::kDropAll, PowerCutFate::kKeepRenames, PowerCutFate::kKeepNames}) {
      SCOPED_TRACE(std::string(each.what) + ", " + NameOf(fate));
      TempStation station;
      station.WriteFile("LASTSALE", old_counter);
      const ino_t counter_inode = InodeOf(station.PathOf("LASTSALE"));
      PosixHostFiles inner(station.Directory());
      PowerCutHostFiles host(inner, station.Directory());
      StationCalls calls(host, station);
      each.calls(calls);
      host.CutPower(fate);
      const Snapshot& expected = each.After(fate);
      EXPECT_EQ(TakeSnapshot(station), expected);
      // The old file that comes back is the same file, as the run may know it by its inode.
      if (SameFileIn(expected, {{"LASTSALE", old_counter}}, "LASTSALE")) {
        EXPECT_EQ(InodeOf(station.PathOf("LASTSALE")), counter_inode);
      }
    }
  }
}

// Some writes kept: each 512-byte sector of a write since the flush is kept
// or lost on its own, and the seed also decides whether the names are kept;
// a file fsynced since keeps all its bytes.
TEST(PowerCutHostFilesTest, KeepsAnySubsetOfTheSectorsWrittenSinceTheFlush) {
  // 1300 bytes make sectors of 512, 512 and 276, so an outcome is noted as three letters, for
  // example non for an old middle sector between new ones.
  const std::string old_bytes(1300, 'o');
  const std::string new_bytes(1300, 'n');
  std::set<std::string> seen;
  for (unsigned seed = 0; seed < 64; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempStation station;
    station.WriteFile("BIG.TXT", old_bytes);
    PosixHostFiles inner(station.Directory());
    PowerCutHostFiles host(inner, station.Directory());
    StationCalls calls(host, station);
    calls.Write("BIG.TXT", new_bytes);
    calls.Write("NEW.TXT", "new");
    calls.Write("SYNCED.TXT", "synced", true);
    host.CutPower(PowerCutFate::kSomeWrites, seed);
    const Snapshot after = TakeSnapshot(station);
    ASSERT_EQ(after.count("BIG.TXT"), 1u);
    // The truncation to 0 of the opening is a change of its own.
    const std::string& big = after.at("BIG.TXT");
    std::string sectors;
    for (std::size_t at = 0; at < 1300; at += 512) {
      const std::string piece = big.substr(at, 512);
      // A sector is all new, all old or all zero bytes; a mix within one would be a torn sector.
      // Its first byte can then stand for the whole.
      ASSERT_TRUE(piece.find_first_not_of('n') == std::string::npos ||
                  piece.find_first_not_of('o') == std::string::npos ||
                  piece.find_first_not_of(std::string(1, '\0')) == std::string::npos)
          << "a sector torn at " << at;
      sectors += piece.empty() ? '-' : piece[0] == '\0' ? '0' : piece[0];
    }
    // Odd seeds keep the names and even ones drop them, so 64 seeds give 32 of each. SYNCED.TXT is
    // looked at just for odd seeds, because its fsync secures the bytes, not the name.
    const bool names_kept = seed % 2 == 1;
    EXPECT_EQ(after.count("NEW.TXT"), names_kept ? 1u : 0u);
    if (names_kept) {
      EXPECT_EQ(after.at("SYNCED.TXT"), "synced");
    }
    seen.insert(sectors);
  }
  // Old, new, and sectors of both.
  EXPECT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.count("ooo"), 1u);
  EXPECT_EQ(seen.count("nnn"), 1u);
}

// The call the power is cut at is not made, and the process ends at once.
TEST(PowerCutHostFilesTest, CutsThePowerAsTheChosenCallBegins) {
  TempStation station;
  station.WriteFile("LASTSALE", " 198\r\n");
  const bool killed = KilledInChild([&] {
    PosixHostFiles inner(station.Directory());
    PowerCutHostFiles host(inner, station.Directory());
    // Write makes calls 1 to 3; the flush opens the directory as call 4 and syncs as call 5. As
    // the sync does not run, .new is dropped, name and all.
    host.CutAtCall(5, PowerCutFate::kDropAll);
    StationCalls calls(host, station);
    calls.Write(".new", " 199\r\n");  // calls 1 to 3
    calls.SyncFileSystem();           // call 5, not made
  });
  EXPECT_TRUE(killed);
  EXPECT_EQ(TakeSnapshot(station), (Snapshot{{"LASTSALE", " 198\r\n"}}));
  // Nothing is left beside the station either.
  const std::filesystem::path directory = station.Directory();
  // rfind with position 0 matches at the start alone, so the check catches siblings named after
  // the station with a dash behind it.
  for (const auto& entry : std::filesystem::directory_iterator(directory.parent_path())) {
    EXPECT_NE(entry.path().filename().string().rfind(directory.filename().string() + "-", 0), 0u)
        << entry.path();
  }
}

}  // namespace
}  // namespace vortane::testing
