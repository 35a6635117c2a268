/*
 * Checks the dry run behind vortane --check, which tells whether a run would work and words what
 * stands in its way, and the refusal of users who should not run in a station. The check tests
 * build a working station, change one thing in it, call CheckStation and compare its lines and its
 * number of findings. The findings carry the error text a run would show, followed by advice.
 * StationUserRefusal is tested on its own with plain values, so no real users are needed.
 */
#include "run/station_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_station.h"
#include "textio/file_names.h"

namespace vortane {
namespace {

using testing::TempStation;

// Five heading lines, an empty line that is passed over, then two areas. The limits 500 and 1000
// turn into the highest numbers 499 and 999 in the expected lines.
constexpr const char* kSetup =
    "QB1BBS\r\nQB1BBS.#QBR.EU\r\nx\r\nx\r\nx\r\n\r\nDATA MSG\\DATA\\\r\n500\r\n"
    "SALE MSG\\SALE\\\r\n1000\r\n";
// These lines come to 127 bytes with their CR LF ends. That size is written out in the expected
// texts, so a change here has to be made there too.
constexpr const char* kCapture =
    "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n"
    "Msgid   : 1_QB1BBS\r\nSubject : Net\r\nPath    : QB1BBS\r\nHello\r\n";

// A working station with areas DATA and SALE and a capture file for SALE.
void MakeStation(const TempStation& station) {
  station.WriteFile("HALDREN.CFG", kSetup);
  station.MakeDirectory("MSG/DATA");
  station.MakeDirectory("MSG/SALE");
  station.WriteFile("ZELTSALE.MSG", kCapture);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The findings, as the check prints them, for a station changed from the
// working one.
TEST(StationCheckTest, FindingsInTheWordsOfTheFailure) {
  struct Case {
    const char* what;
    std::function<void(const TempStation&)> change;
    const char* command_line;
    // How this is compared depends on the case. With no findings it is unused and the full report
    // of a working station is expected. With a leading "*** " the rest only has to occur somewhere
    // in the report, which suits texts that go on with a temporary path. Otherwise it has to be
    // the whole report but for the closing line.
    const char* lines;
    int findings;
  };
  // Without a LASTSALE file the count starts at 1, hence next .001.
  const std::string ready_sale =
      "area SALE: ready: MSG\\SALE\\, numbers 1 to 999, next .001; ZELTSALE.MSG of 127 bytes "
      "to file\n"
      "area SALE: a run would file 1 message: .001\n";
  const std::string header = "HALDREN.CFG: station QB1BBS, areas DATA SALE\n";
  const std::vector<Case> cases = {
      {"a working station", [](const TempStation&) {}, "/SALE", "", 0},
      {"no setup file", [](const TempStation& s) { ::unlink(s.PathOf("HALDREN.CFG").c_str()); },
       "/SALE",
       "HALDREN.CFG: *** Vortane ERROR *** Can't find setup file, have you edited HALDREN.CFG ? "
       "-- create it (SETUP FILE in vortane(1)), or name the station directory with -C DIR\n",
       1},
      {"LF line ends",
       [](const TempStation& s) {
         // To the eye this is a full setup file, but LF alone does not end a line, so the reading
         // runs out before the heading is complete.
         s.WriteFile("HALDREN.CFG", "QB1BBS\nQ\nx\nx\nx\nSALE MSG\\SALE\\\n1000\n");
       },
       "/SALE",
       "HALDREN.CFG: Execution Error # 62  Input past end of file -- its lines end in LF alone: "
       "convert it: unix2dos HALDREN.CFG\n",
       1},
      {"an unknown area", [](const TempStation&) {}, "/XX",
       "HALDREN.CFG: station QB1BBS, areas DATA SALE\n"
       "HALDREN.CFG: *** Vortane ERROR *** Can't find area XX, have you edited HALDREN.CFG ? -- "
       "add its two lines (SETUP FILE in vortane(1))\n",
       1},
      {"no message directory", [](const TempStation& s) { ::rmdir(s.PathOf("MSG/SALE").c_str()); },
       "/SALE",
       "*** MSG\\SALE\\: Execution Error # 76  Path not found -- create the directory: mkdir -p '",
       1},
      {"a read-only counter file",
       [](const TempStation& s) {
         s.WriteFile("LASTSALE", " 5\r\n");
         // The file has to be written before it is made read-only.
         s.MakeReadOnly("LASTSALE");
       },
       "/SALE",
       "*** LASTSALE: Execution Error # 75  Path/File access error -- it is read-only: chmod u+w '",
       1},
      {"an empty counter file", [](const TempStation& s) { s.WriteFile("LASTSALE", ""); }, "/SALE",
       "*** LASTSALE: Execution Error # 62  Input past end of file -- put the last number given "
       "out "
       "(or 0) into it: printf ' 0\\r\\n' >LASTSALE\n",
       1},
      {"a counter too large", [](const TempStation& s) { s.WriteFile("LASTSALE", "1E40\r\n"); },
       "/SALE", "*** LASTSALE: Execution Error # 6  Overflow -- ", 1},
      {"a read-only report file",
       [](const TempStation& s) {
         s.WriteFile("ZELTSALE.OUT", "old\r\n");
         s.MakeReadOnly("ZELTSALE.OUT");
       },
       "/SALE", "*** ZELTSALE.OUT: Execution Error # 75  Path/File access error -- it is read-only",
       1},
      {"a read-only index file",
       [](const TempStation& s) {
         // The next number is .001, so SALE0.IDX is the index file a run would write to.
         s.WriteFile("MSG/SALE/SALE0.IDX", "");
         s.MakeReadOnly("MSG/SALE/SALE0.IDX");
       },
       "/SALE",
       "*** MSG\\SALE\\SALE0.IDX: Execution Error # 75  Path/File access error -- it is read-only",
       1},
      {"an ERROR.LOG that is a link",
       [](const TempStation& s) {
         // The target exists and is an ordinary file, so the finding is about the link itself and
         // not about where it leads.
         s.WriteFile("ELSEWHERE.LOG", "");
         EXPECT_EQ(::symlink(s.PathOf("ELSEWHERE.LOG").c_str(), s.PathOf("ERROR.LOG").c_str()), 0);
       },
       "/SALE",
       "*** ERROR.LOG: Execution Error # 75  Path/File access error -- a run does not add to a "
       "symbolic link",
       1},
      {"a drive that is not mapped",
       [](const TempStation& s) {
         s.WriteFile("HALDREN.CFG", "Q\r\nQ\r\nx\r\nx\r\nx\r\nSALE D:\\BBS\\SALE\\\r\n1000\r\n");
       },
       "/SALE",
       "*** D:\\BBS\\SALE\\: Execution Error # 68  Device unavailable -- name a directory on C:, "
       "or map the drive with --drive X=DIR\n",
       1},
      {"a message directory without its backslash",
       [](const TempStation& s) {
         // The directory MSG/SALE does exist, but the setup text is a plain prefix: MSG\SALE and
         // SALE0.IDX join to MSG\SALESALE0.IDX, a file beside the directory instead of in it.
         s.WriteFile("HALDREN.CFG", "Q\r\nQ\r\nx\r\nx\r\nx\r\nSALE MSG\\SALE\r\n1000\r\n");
       },
       "/SALE",
       "*** MSG\\SALE: Execution Error # 64  Bad file name -- end the message directory with a "
       "backslash (MSG\\SALE\\): without it a run names its files MSG\\SALESALE0.IDX",
       1},
      {"an area in lower case",
       [](const TempStation& s) {
         s.WriteFile("HALDREN.CFG", "Q\r\nQ\r\nx\r\nx\r\nx\r\nsale MSG\\SALE\\\r\n1000\r\n");
       },
       "/SALE",
       "*** HALDREN.CFG: *** Vortane ERROR *** Can't find area SALE, have you edited HALDREN.CFG ? "
       "-- write the area name in upper case\n",
       1},
      {"an area line that is the last",
       [](const TempStation& s) {
         // The command line is empty here, so the check goes through the areas of the file and has
         // to name SALE by itself.
         s.WriteFile("HALDREN.CFG", "Q\r\nQ\r\nx\r\nx\r\nx\r\nSALE MSG\\SALE\\\r\n");
       },
       "",
       "*** HALDREN.CFG: Execution Error # 62  Input past end of file -- the line of area SALE is "
       "the last line",
       1},
      {"a journal of its own",
       [](const TempStation& s) { s.WriteFile(".vortane-journal-ZELTSALE.MSG", "begin\n"); },
       "/SALE", "", 0},
      // A copy of the station made with hard links shares its journal.
      {"a journal another station's files share",
       [](const TempStation& s) {
         // The second name is a hard link to the same file, which brings its link count to 2. The
         // case before has a journal with one name and gives no finding.
         s.WriteFile(".vortane-journal-ZELTSALE.MSG", "begin\n");
         s.MakeDirectory("COPY");
         EXPECT_EQ(::link(s.PathOf(".vortane-journal-ZELTSALE.MSG").c_str(),
                          s.PathOf("COPY/.vortane-journal-ZELTSALE.MSG").c_str()),
                   0);
       },
       "/SALE",
       "*** .vortane-journal-ZELTSALE.MSG: the journal has 2 names, another station's files "
       "share it -- give this station its own, while no run goes: cd '",
       1},
      {"a setup file that is a link to itself",
       [](const TempStation& s) {
         ::unlink(s.PathOf("HALDREN.CFG").c_str());
         // The target is relative, so the link leads back to itself and cannot be resolved. The
         // real file has to be gone first, because symlink does not replace an existing name.
         EXPECT_EQ(::symlink("HALDREN.CFG", s.PathOf("HALDREN.CFG").c_str()), 0);
       },
       "/SALE", "HALDREN.CFG: Execution Error # 57  Device I/O error -- see vortane(1)\n", 1},
      {"too few lines", [](const TempStation& s) { s.WriteFile("HALDREN.CFG", "Q\r\nQ\r\n"); },
       "/SALE",
       "HALDREN.CFG: Execution Error # 62  Input past end of file -- it needs the station call and "
       "four more non-empty lines before the areas\n",
       1},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // A new station for each case keeps a change, such as a removed directory, from reaching the
    // next one.
    TempStation station;
    MakeStation(station);
    each.change(station);
    const StationCheck check = CheckStation(station.Files(), each.command_line);
    const std::string text = Joined(check.lines);
    EXPECT_EQ(check.findings, each.findings);
    const std::string expected = each.lines;
    if (each.findings == 0) {
      EXPECT_EQ(text, header + ready_sale + "vortane --check: a run would work\n");
    } else if (expected.rfind("*** ", 0) == 0) {
      // Only the first four characters are dropped, so a text that has asterisks of its own, like
      // the one for the lower-case area, keeps them.
      EXPECT_NE(text.find(expected.substr(4)), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, expected + "vortane --check: 1 finding, a run would fail\n");
    }
  }
}

TEST(StationCheckTest, EveryAreaWithoutAnAreaWordAndNothingWritten) {
  TempStation station;
  MakeStation(station);
  // The names in the station and in MSG/SALE are compared before and after, so a counter, index,
  // report or log created by the check would show up.
  const std::string before = station.Listing() + station.Listing("MSG/SALE");
  // DATA goes with VORTANE.MSG and SALE with ZELTSALE.MSG. A missing capture is no finding, since
  // a run would simply end at once.
  const StationCheck check = CheckStation(station.Files(), "");
  EXPECT_EQ(Joined(check.lines),
            "HALDREN.CFG: station QB1BBS, areas DATA SALE\n"
            "area DATA: ready: MSG\\DATA\\, numbers 1 to 499, next .001; no VORTANE.MSG, a run "
            "would end at once\n"
            "area SALE: ready: MSG\\SALE\\, numbers 1 to 999, next .001; ZELTSALE.MSG of 127 bytes "
            "to file\n"
            "area SALE: a run would file 1 message: .001\n"
            "vortane --check: a run would work\n");
  EXPECT_EQ(station.Listing() + station.Listing("MSG/SALE"), before);
}

// The check's next number is the one a run of that counter gives out.
TEST(StationCheckTest, TheNextNumberIsTheRunsByItsCounter) {
  struct Case {
    const char* counter;
    const char* next;
  };
  // The counter is the last number given out, so 41 leads to 42. With the limit 999, 998 still
  // leads to 999 and 999 goes back to 1. A second line in the file is ignored: 5 gives 6 whatever
  // follows.
  const std::vector<Case> cases = {
      {" 41\r\n", ".042"},      {" 998\r\n", ".999"},
      {" 999\r\n", ".001"},     {" -1\r\n", ".001"},  // one more is 0, which no message is
      {" 5\r\n 7\r\n", ".006"},
  };
  for (const Case& each : cases) {
    TempStation station;
    MakeStation(station);
    ::unlink(station.PathOf("ZELTSALE.MSG").c_str());
    station.WriteFile("LASTSALE", each.counter);
    const StationCheck check = CheckStation(station.Files(), "/SALE");
    EXPECT_EQ(check.findings, 0) << each.counter;
    EXPECT_EQ(check.lines.at(1),
              std::string("area SALE: ready: MSG\\SALE\\, numbers 1 to 999, next ") + each.next +
                  "; no ZELTSALE.MSG, a run would end at once")
        << each.counter;
  }
}

TEST(StationCheckTest, AMappedDriveIsFound) {
  TempStation station;
  MakeStation(station);
  station.MakeDirectory("DOSD/BBS/SALE");
  station.WriteFile("HALDREN.CFG", "Q\r\nQ\r\nx\r\nx\r\nx\r\nSALE D:\\BBS\\SALE\\\r\n1000\r\n");
  MapDrive('D', station.PathOf("DOSD"));
  const StationCheck check = CheckStation(station.Files(), "/SALE");
  ForgetDriveMappings();
  EXPECT_EQ(check.findings, 0) << Joined(check.lines);
}

TEST(StationCheckTest, RootAndUsersWhoMayNotWriteAreRefusedInAnotherUsersStation) {
  // The arguments are the user running the program, the owner of the station, the owner's name,
  // whether the user may write there, and the command to repeat. Owners are not refused, even
  // without write permission, and neither is another user who may write, unless that user is root.
  EXPECT_EQ(StationUserRefusal(1000, 1000, "bbs", true, "vortane /SALE"), "");
  EXPECT_EQ(StationUserRefusal(0, 0, "root", true, "vortane /SALE"), "");
  EXPECT_EQ(StationUserRefusal(1000, 0, "root", true, "vortane /SALE"), "");
  EXPECT_EQ(StationUserRefusal(1000, 1000, "bbs", false, "vortane /SALE"), "");
  EXPECT_EQ(StationUserRefusal(64999, 1000, "bbs", false, "vortane /SALE"),
            "the station directory belongs to bbs and user 64999 may not write in it; nothing "
            "done. Run it as bbs: sudo -u bbs vortane /SALE");
  // Root may write, yet is refused in a station that belongs to someone else, because the owner
  // could not replace the files left behind. The advice repeats the command line in full, options
  // included.
  EXPECT_EQ(StationUserRefusal(0, 1000, "bbs", true, "vortane -C /srv/bbs /SALE"),
            "the station directory belongs to bbs; a run as root would leave files that bbs "
            "cannot replace, nothing done. Run it as bbs: sudo -u bbs vortane -C /srv/bbs /SALE");
}

}  // namespace
}  // namespace vortane
