/*
 * Checks the rules for the names of a station's files from two sides: the functions that make
 * names from a run's area word, and IsFileARunWrites, which decides whether a directory, a name
 * and a kind of write belong together. StationPlaces supplies the station directory and the
 * message directory of each area. The last test feeds the made names back into IsFileARunWrites,
 * so a change to one side that the other does not follow shows up there. No test creates a file;
 * the answers rest on the strings passed in.
 */
#include "textio/station_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vortane {
namespace {

// A station whose areas DATA and SALE file in message directories of their
// own and area AB in the station directory; no run's area word matches a
// line in lower case or with a dot.
const StationPlaces kPlaces = {"/bbs/",
                               {{"DATA", "/bbs/msg/data/"},
                                {"SALE", "/bbs/msg/sale/"},
                                {"AB  ", "/bbs/"},
                                {"news", "/bbs/msg/news/"},
                                {"A.B ", "/bbs/msg/dot/"}}};

// Directory, name and kind of write must all agree. DATA.001 is refused in /bbs/ because area DATA
// files in /bbs/msg/data/, while AB.001 is accepted in /bbs/ because that is area AB's own message
// directory.
TEST(StationFilesTest, AJournalMayNameOnlyTheFilesARunWritesWhereItWritesThem) {
  constexpr StationWrite kReplace = StationWrite::kReplace;
  constexpr StationWrite kAppend = StationWrite::kAppend;
  struct Case {
    const char* directory;
    const char* name;
    StationWrite write;
    bool written;
  };
  // Case is ignored in the name asked about, so data.999 passes, but not in the area word of the
  // setup: "news" gives no files even when asked for as NEWS.001. The blanks that pad "AB  " are
  // no part of its names, as LASTAB shows. An index name needs one digit after the word, a message
  // file three digits after the dot.
  const std::vector<Case> cases = {
      {"/bbs/", "ERROR.LOG", kAppend, true},
      {"/bbs/", "error.log", kReplace, true},  // the host's spelling of an existing file
      {"/bbs/", "LASTDATA", kReplace, true},
      {"/bbs/", "LASTAB", kReplace, true},
      {"/bbs/", "LASTDATA", kAppend, false},  // a counter is only replaced
      {"/bbs/", "LASTNEWS", kReplace, false},
      {"/bbs/", "LASTA.B", kReplace, false},
      {"/bbs/", "LASTXY", kReplace, false},
      {"/bbs/", "ZELTSALE.OUT", kAppend, true},
      {"/bbs/", "ZELTSALE.REJ", kAppend, true},
      {"/bbs/", "VORTANE.OUT", kReplace, true},
      {"/bbs/", "VORTANE.REJ", kAppend, true},
      {"/bbs/", "ZELTDATA.MSG", kReplace, false},
      {"/bbs/", "VORTANE.MSG", kAppend, false},
      {"/bbs/", "HALDREN.CFG", kReplace, false},
      {"/bbs/", "passwd", kAppend, false},
      {"/bbs/", ".vortane-0123456789abcdef-1.tmp", kReplace, false},
      {"/bbs/", "DATA.001", kReplace, false},  // area DATA files elsewhere
      {"/bbs/", "AB.001", kReplace, true},
      {"/bbs/", "AB7.IDX", kAppend, true},
      {"/bbs/msg/data/", "DATA.001", kReplace, true},
      {"/bbs/msg/data/", "data.999", kReplace, true},
      {"/bbs/msg/data/", "DATA.001", kAppend, false},  // a message file is only replaced
      {"/bbs/msg/data/", "DATA0.IDX", kAppend, true},
      {"/bbs/msg/data/", "DATA9.IDX", kReplace, true},
      {"/bbs/msg/data/", "DATA.IDX", kAppend, false},
      {"/bbs/msg/data/", "DATAX.IDX", kAppend, false},
      {"/bbs/msg/data/", "DATA.01", kReplace, false},
      {"/bbs/msg/data/", "DATA.00X", kReplace, false},
      {"/bbs/msg/data/", "SALE.001", kReplace, false},
      {"/bbs/msg/data/", "LASTDATA", kReplace, false},
      {"/bbs/msg/data/", "ERROR.LOG", kAppend, false},
      {"/bbs/msg/sale/", "SALE.042", kReplace, true},
      {"/bbs/msg/news/", "NEWS.001", kReplace, false},
      {"/elsewhere/", "ERROR.LOG", kAppend, false},
      {"/elsewhere/", "DATA.001", kReplace, false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(IsFileARunWrites(kPlaces, each.directory, each.name, each.write), each.written)
        << each.directory << each.name << (each.write == kAppend ? " appended" : " replaced");
  }
}

// The files of a run without an area word are area DATA's.
TEST(StationFilesTest, TheReportAndRejectFileWithoutAnAreaWordAreAreaDatas) {
  // The directory and the names are the same as for kPlaces; only the missing area DATA turns the
  // answer to a refusal.
  const StationPlaces without_data = {"/bbs/", {{"SALE", "/bbs/msg/sale/"}}};
  for (const char* name : {"VORTANE.OUT", "VORTANE.REJ"}) {
    EXPECT_TRUE(IsFileARunWrites(kPlaces, "/bbs/", name, StationWrite::kAppend)) << name;
    EXPECT_FALSE(IsFileARunWrites(without_data, "/bbs/", name, StationWrite::kAppend)) << name;
  }
}

// A word is put behind ZELT without padding; an empty word gives the VORTANE names instead of a
// bare ZELT.
TEST(StationFilesTest, TheNamesOfARunAreMadeFromItsAreaWord) {
  struct Case {
    const char* word;
    const char* capture;
    const char* report;
    const char* reject;
  };
  const std::vector<Case> cases = {
      {"SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", "ZELTSALE.REJ"},
      {"AB", "ZELTAB.MSG", "ZELTAB.OUT", "ZELTAB.REJ"},
      {"DATA", "ZELTDATA.MSG", "ZELTDATA.OUT", "ZELTDATA.REJ"},
      {"", "VORTANE.MSG", "VORTANE.OUT", "VORTANE.REJ"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(CaptureFileName(each.word), each.capture);
    EXPECT_EQ(ReportFileName(each.word), each.report);
    EXPECT_EQ(RejectFileName(each.word), each.reject);
  }
  EXPECT_EQ(CounterFileName("SALE"), "LASTSALE");
  EXPECT_EQ(IndexFileName("AB", '7'), "AB7.IDX");
  // The directory goes in front as it stands, so it must bring its own separator, and an empty one
  // leaves the bare name. The number is passed as the whole extension, dot included.
  EXPECT_EQ(MessageFileName("C:\\BBS\\", "SALE", ".042"), "C:\\BBS\\SALE.042");
  EXPECT_EQ(MessageFileName("", "SALE", ".042"), "SALE.042");
}

// The name must be the area word, a dot and exactly three digits. Case counts here, unlike in
// IsFileARunWrites: sale.042 gives no number.
TEST(StationFilesTest, AMessageFileNameGivesItsNumber) {
  struct Case {
    const char* name;
    // Empty means that the name is no message file of the area. SALE.000 gives 0, so a caller must
    // test the optional itself and not the number in it.
    std::optional<int> number;
  };
  const std::vector<Case> cases = {
      {"SALE.042", 42},  {"SALE.000", 0},   {"SALE.999", 999}, {"SALE.42", {}},
      {"SALE.0042", {}}, {"SALE.04X", {}},  {"SALEX042", {}},  {"DATA.042", {}},
      {"sale.042", {}},  {"SALE0.IDX", {}}, {"SAL.042", {}},
  };
  for (const Case& each : cases)
    EXPECT_EQ(MessageFileNumber(each.name, "SALE"), each.number) << each.name;
}

// What a run names is what a journal may name: the one rule makes and
// recognises each.
TEST(StationFilesTest, EveryNameARunMakesIsOneItWrites) {
  // DATA has to be among the areas for the empty word below: VORTANE.OUT and VORTANE.REJ count as
  // DATA's and would be refused without it.
  const StationPlaces places = {"/bbs/", {{"SALE", "/bbs/msg/sale/"}, {"DATA", "/bbs/"}}};
  constexpr StationWrite kReplace = StationWrite::kReplace;
  constexpr StationWrite kAppend = StationWrite::kAppend;
  for (const std::string& word : {std::string("SALE"), std::string("DATA"), std::string()}) {
    EXPECT_TRUE(IsFileARunWrites(places, "/bbs/", ReportFileName(word), kAppend)) << word;
    EXPECT_TRUE(IsFileARunWrites(places, "/bbs/", RejectFileName(word), kAppend)) << word;
    // The capture's name is made by the same rule as the others, but a run does not write that
    // file, so a journal that names it is refused. The same holds for the setup file below.
    EXPECT_FALSE(IsFileARunWrites(places, "/bbs/", CaptureFileName(word), kReplace)) << word;
  }
  EXPECT_TRUE(IsFileARunWrites(places, "/bbs/", kErrorLogName, kAppend));
  EXPECT_FALSE(IsFileARunWrites(places, "/bbs/", kSetupFileName, kReplace));
  EXPECT_TRUE(IsFileARunWrites(places, "/bbs/", CounterFileName("SALE"), kReplace));
  for (char digit = '0'; digit <= '9'; ++digit) {
    EXPECT_TRUE(IsFileARunWrites(places, "/bbs/msg/sale/", IndexFileName("SALE", digit), kAppend));
  }
  // IsFileARunWrites takes the directory apart from the name, so the name is made with an empty
  // directory.
  EXPECT_TRUE(
      IsFileARunWrites(places, "/bbs/msg/sale/", MessageFileName("", "SALE", ".007"), kReplace));
}

}  // namespace
}  // namespace vortane
