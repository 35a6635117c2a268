/*
 * Runs the whole program on a temporary station directory and checks what it leaves behind: filed
 * messages, counter, index files, report, error log, screen rows and exit code. A test first puts
 * in place the capture and the counter, setup file or cursor it needs, then calls Run with the
 * command line, then reads files and screen back. The exit codes seen are 0 for a normal end, 1
 * for an execution error, 2 for a missing setup file or area entry, and 255 for a bad area word.
 * After codes 1 and 2 the capture has to be still there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_injecting_host_files.h"
#include "support/whole_run.h"

namespace vortane::testing {
namespace {

const std::string kWorkedExample =
    CrLf({"From    : QB1ABC QB1BBS", "To      : ALL", "Date    : 14 Mar 94 12:05",
          "Msgid   : 4711_QB1BBS", "Subject : Antenna for sale", "Path    : QB1BBS",
          "Two element beam, good condition.", "73", "From    : QC2XYZ QB1BBS", "To      : ALL",
          "Date    : 14 Mar 94 12:06", "Msgid   : 4712_QB1BBS", "Subject : Club net tonight",
          "Path    : QB1BBS"});

TEST(WholeRunTest, FilesTheWorkedExampleByteForByte) {
  WholeRun station;
  station.WriteFile("VORTANE.MSG", kWorkedExample);
  // The counter holds the last number given out, so 4 here makes the two messages 5 and 6. File
  // names carry the number padded to three digits, while the counter ends as 6 with a leading
  // space and CR LF.
  station.WriteFile("LASTDATA", " 4\r\n");

  EXPECT_EQ(station.Run(), 0);

  // Filing rewrites the header: To moves ahead of From, the Path line gives way to an empty line,
  // and the Date line gains the file name and the filing date.
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.005"),
            CrLf({"To      : ALL", "From    : QB1ABC QB1BBS -- ( Reply to this station )",
                  "Date    : 14 Mar 94 12:05 --  Filed by Grisel as DATA.005 on 03-14-1994",
                  "Msgid   : 4711_QB1BBS", "Subject : Antenna for sale", "",
                  "Two element beam, good condition.", "73"}));
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA.006"),
            CrLf({"To      : ALL", "From    : QC2XYZ QB1BBS -- ( Reply to this station )",
                  "Date    : 14 Mar 94 12:06 --  Filed by Grisel as DATA.006 on 03-14-1994",
                  "Msgid   : 4712_QB1BBS", "Subject : Club net tonight", ""}));
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 6\r\n");
  // Both numbers are below 100, so their lines share DATA0.IDX: the digit in the index name
  // follows the hundreds of the message number.
  EXPECT_EQ(station.ReadFile("BBS/DATA/DATA0.IDX"),
            CrLf({".005 < QB1ABC,  Antenna for sale", ".006 < QC2XYZ,  Club net tonight"}));
  EXPECT_FALSE(station.Exists("VORTANE.MSG"));
}

TEST(WholeRunTest, ThreeMessagesInARowAndTheirReport) {
  WholeRun station;
  // This differs from the 12:05:00 on 03-14-1994 seen in the other tests, so the date and time in
  // the report and on the screen have to come from this setting.
  station.Time().Set({1994, 3, 15, 21, 4, 33, 0});
  // The second message has no body and the third has an empty line inside it; neither may upset
  // the split or the count of 3.
  station.WriteFile("ZELTSALE.MSG", CaptureMessage("QB1AAA", "One", {"a"}) +
                                        CaptureMessage("QB1BBB", "Two", {}) +
                                        CaptureMessage("QB1CCC", "Three", {"c", "", "c"}));
  station.Screen().SetCursor(10, 5);

  // The lower-case word still has to lead to the upper-case names ZELTSALE.MSG, LASTSALE and
  // BBS/SALE.
  EXPECT_EQ(station.Run("/sale"), 0);

  EXPECT_TRUE(station.Exists("BBS/SALE/SALE.001"));
  EXPECT_TRUE(station.Exists("BBS/SALE/SALE.002"));
  EXPECT_EQ(station.ReadFile("BBS/SALE/SALE.003").substr(0, 14), "To      : ALL\r");
  EXPECT_EQ(station.ReadFile("LASTSALE"), " 3\r\n");
  EXPECT_EQ(station.ReadFile("ZELTSALE.OUT"),
            CrLf({"SP QB1BBS $ < QB1BBS", "Vortane report >", "ZELTSALE 03-15-1994 /21:04:33",
                  "Filed by Vortane .001 < QB1AAA,  One", "Filed by Vortane .002 < QB1BBB,  Two",
                  "Filed by Vortane .003 < QB1CCC,  Three", "", std::string(64, '-'), "/EX"}));
  EXPECT_FALSE(station.Exists("ZELTSALE.MSG"));
  // The text takes 50 characters, so 30 blanks fill the row of 80 columns.
  EXPECT_EQ(station.Screen().RowText(24),
            "SRV>:Vortane ran at (21:04:33)  3 Files  processed" + std::string(30, ' '));
  // The status line is written on row 24, yet the cursor has to be back at the place it had before
  // the run.
  EXPECT_EQ(station.Screen().Cursor().row, 10);
  EXPECT_EQ(station.Screen().Cursor().column, 5);
}

TEST(WholeRunTest, NumbersWrapAtTheLimitAcrossRuns) {
  WholeRun station;  // SALE has limit 199
  // 198 + 1 gives 199, which is still allowed. The next would be 200, so numbering starts again at
  // 1, not 0, and 1 is what the counter keeps.
  station.WriteFile("LASTSALE", " 198\r\n");
  station.WriteFile("ZELTSALE.MSG",
                    CaptureMessage("QB1AAA", "A", {}) + CaptureMessage("QB1BBB", "B", {}));

  EXPECT_EQ(station.Run("/SALE"), 0);

  EXPECT_TRUE(station.Exists("BBS/SALE/SALE.199"));
  EXPECT_TRUE(station.Exists("BBS/SALE/SALE.001"));
  EXPECT_EQ(station.ReadFile("LASTSALE"), " 1\r\n");
  // 199 has the hundreds digit 1 and 001 has 0, so the wrap makes one run write two index files.
  EXPECT_EQ(station.ReadFile("BBS/SALE/SALE1.IDX"), CrLf({".199 < QB1AAA,  A"}));
  EXPECT_EQ(station.ReadFile("BBS/SALE/SALE0.IDX"), CrLf({".001 < QB1BBB,  B"}));
}

TEST(WholeRunTest, CaptureWithoutFromLineAdvancesTheCounterAndFilesNothing) {
  WholeRun station;
  station.WriteFile("VORTANE.MSG", CrLf({"just some noise", "more noise"}));
  station.WriteFile("VORTANE.OUT", "old report\r\n");

  EXPECT_EQ(station.Run(), 0);

  // The number is taken before a header is found, so noise uses up number 1 although no file bears
  // it. The capture is deleted, and the earlier report stays untouched because nothing was filed.
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 1\r\n");
  EXPECT_FALSE(station.Exists("VORTANE.MSG"));
  EXPECT_EQ(station.ReadFile("VORTANE.OUT"), "old report\r\n");
  EXPECT_EQ(station.Listing("BBS/DATA"), "");
}

TEST(WholeRunTest, EmptyCaptureTakesNoNumberAndShowsZeroFiles) {
  WholeRun station;
  // A capture of zero bytes, unlike one of noise, ends the run before a number is taken, so the
  // counter file is not even created.
  station.WriteFile("VORTANE.MSG", "");

  EXPECT_EQ(station.Run(), 0);

  EXPECT_FALSE(station.Exists("LASTDATA"));
  EXPECT_FALSE(station.Exists("VORTANE.MSG"));
  EXPECT_FALSE(station.Exists("VORTANE.OUT"));
  EXPECT_EQ(station.Screen().RowText(24).substr(0, 48),
            "SRV>:Vortane ran at (12:05:00)  0 Files  process");
}

TEST(WholeRunTest, NoCaptureFileIsAQuietEnd) {
  WholeRun station;
  station.WriteFile("HALDREN.CFG", "");  // would fail if it were read
  station.Screen().SetRowText(3, "prompt");
  station.Screen().SetCursor(4, 1);

  // Without ZELTSALE.MSG the run ends before it reads the setup file or writes to the screen, so
  // row 3, row 24 and the cursor stay as they were.
  EXPECT_EQ(station.Run("/SALE"), 0);

  EXPECT_EQ(station.Screen().RowText(3).substr(0, 6), "prompt");
  EXPECT_EQ(station.Screen().RowText(24), std::string(80, ' '));
  EXPECT_EQ(station.Screen().Cursor().row, 4);
  EXPECT_FALSE(station.Exists("ERROR.LOG"));
}

TEST(WholeRunTest, MissingSetupFileRingsAndLeavesTheCapture) {
  // A bare TempStation is used because a WholeRun station comes with a setup file: other tests run
  // on one without writing it.
  TempStation station;
  station.WriteFile("VORTANE.MSG", CaptureMessage("QB1AAA", "A", {}));
  station.Screen().SetCursor(5, 1);
  Host host = station.MakeHost();

  EXPECT_EQ(RunVortane(host, ""), 2);

  EXPECT_EQ(station.Screen().BellCount(), 1);
  // The message goes on the cursor's row, 5, where 75 characters and 5 blanks make up the 80
  // columns.
  EXPECT_EQ(station.Screen().RowText(5),
            "*** Vortane ERROR *** Can't find setup file, have you edited HALDREN.CFG ? " +
                std::string(5, ' '));
  EXPECT_TRUE(station.Exists("VORTANE.MSG"));
  EXPECT_FALSE(station.Exists("ERROR.LOG"));
  EXPECT_FALSE(station.Exists("LASTDATA"));
}

// Each message would be number 1 and replace the one before: the run ends
// like the setup-file end, having read nothing but the setup file.
TEST(WholeRunTest, AreaWithoutSetupEntryFilesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> setup_lines;
  };
  // Five non-empty lines count as heading before area lines are looked for. In the last case
  // qb1bbs, both entries and both limits are those five, so the DATA entry is used up as heading.
  const Case cases[] = {
      {"lower-case area word", {"qb1bbs", "x", "x", "x", "x", "data BBS\\DATA\\", "500"}},
      {"entry of another area only", {"qb1bbs", "x", "x", "x", "x", "SALE BBS\\SALE\\", "1"}},
      {"no filler lines", {"qb1bbs", "DATA BBS\\DATA\\", "500", "SALE BBS\\SALE\\", "1"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    WholeRun station;
    std::string setup;
    for (const auto& line : each.setup_lines) setup += line + "\r\n";
    station.WriteFile("HALDREN.CFG", setup);
    const std::string capture =
        CaptureMessage("QB1AAA", "A", {"a"}) + CaptureMessage("QB1BBB", "B", {"b"});
    station.WriteFile("VORTANE.MSG", capture);
    station.Screen().SetCursor(5, 1);
    // Counting the calls shows more than the files can: a write that left the contents as they
    // were would still be counted.
    FaultInjectingHostFiles counted(station.Files());

    EXPECT_EQ(station.Run(counted), 2);

    EXPECT_EQ(station.Screen().BellCount(), 1);
    EXPECT_EQ(station.Screen().RowText(5),
              "*** Vortane ERROR *** Can't find area DATA, have you edited HALDREN.CFG ? " +
                  std::string(6, ' '));
    EXPECT_EQ(station.Screen().RowText(24), std::string(80, ' '));
    // The setup file, once for the message directories the start of the run
    // clears and once for the area's entry.
    EXPECT_EQ(counted.CallCount(HostCall::kOpen), 2);
    EXPECT_EQ(counted.CallCount(HostCall::kWrite), 0);
    EXPECT_EQ(station.ReadFile("VORTANE.MSG"), capture);
    // The listing of BBS/DATA has to add nothing, and the station's own shows no counter, report
    // or error log.
    EXPECT_EQ(station.Listing() + station.Listing("BBS/DATA"), "BBS\nHALDREN.CFG\nVORTANE.MSG\n");
  }
}

TEST(WholeRunTest, AreaWordTooLongIsAnEarlyFailure) {
  WholeRun station;
  // ZELT and SALES make nine characters, one more than a DOS base name holds. The word has to be
  // refused, not cut to SALE, hence the check that LASTSALE is absent.
  station.WriteFile("ZELTSALES.MSG", CaptureMessage("QB1AAA", "A", {}));
  station.Screen().SetCursor(7, 1);

  EXPECT_EQ(station.Run("/SALES"), 255);

  EXPECT_EQ(station.Screen().RowText(7).substr(0, 14), "Bad file name ");
  EXPECT_EQ(station.Keys().waits, 0);
  EXPECT_FALSE(station.Exists("ERROR.LOG"));
  EXPECT_FALSE(station.Exists("LASTSALE"));
}

TEST(WholeRunTest, EarlyFailureMessageStandsOnALineOfItsOwn) {
  WholeRun station;
  station.Screen().SetRowText(7, "abcd");
  // The cursor stands behind abcd, so the message moves to row 8. With the cursor in column 1, as
  // in the test before, it stays on the cursor's own row.
  station.Screen().SetCursor(7, 5);

  EXPECT_EQ(station.Run("/SALES"), 255);

  EXPECT_EQ(station.Screen().RowText(7).substr(0, 5), "abcd ");
  EXPECT_EQ(station.Screen().RowText(8).substr(0, 14), "Bad file name ");
}

TEST(WholeRunTest, HeaderReadPastTheEndIsAnErrorEnd) {
  WholeRun station;
  // The capture ends right after a From line read as a search candidate.
  station.WriteFile("VORTANE.MSG", CrLf({"noise", "From    : QB1BBB QB1BBS"}));
  station.Screen().SetCursor(24, 3);

  EXPECT_EQ(station.Run(), 1);

  EXPECT_TRUE(station.Exists("VORTANE.MSG"));
  EXPECT_EQ(station.Screen().RowText(12).substr(11),
            "Execution Error # 62  Input past end of file" + std::string(25, ' '));
  // The log names the file opened last, not the one whose reading failed: the counter was opened
  // after the capture.
  EXPECT_EQ(station.ReadFile("ERROR.LOG"),
            CrLf({"*** Vortane *** Execution error # 62", "03-14-1994    12:05:00",
                  "Input past end of file", "Last file opened LASTDATA", std::string(66, '-')}));
  EXPECT_EQ(station.Screen().Cursor().row, 25);
  EXPECT_EQ(station.Screen().Cursor().column, 3);
  EXPECT_FALSE(station.Exists("VORTANE.OUT"));
}

// The message directory is a plain prefix: without its separator it begins
// the names of the files. The look-up of MSG\DDATA0.IDX gives DDATA0.IDX,
// never the bare name DATA0.IDX, so at every message the index file counts
// as missing and is made anew with that message's line alone.
TEST(WholeRunTest, AMessageDirectoryWithoutItsSeparatorMakesTheIndexFileAnew) {
  WholeRun station;
  station.WriteFile("HALDREN.CFG", CrLf({"qb1bbs", "x", "x", "x", "x", "DATA MSG\\D", "500"}));
  station.MakeDirectory("MSG");
  station.WriteFile("VORTANE.MSG",
                    CaptureMessage("QB1AAA", "A", {"a"}) + CaptureMessage("QB1BBB", "B", {"b"}));

  EXPECT_EQ(station.Run(), 0);

  // Numbering is not disturbed: both messages keep their files, and just the index loses its first
  // line.
  EXPECT_EQ(station.Listing("MSG"), "DDATA.001\nDDATA.002\nDDATA0.IDX\n");
  EXPECT_EQ(station.ReadFile("MSG/DDATA0.IDX"), CrLf({".002 < QB1BBB,  B"}));
  EXPECT_EQ(station.ReadFile("LASTDATA"), " 2\r\n");
}

TEST(WholeRunTest, MissingMessageDirectoryIsPathNotFound) {
  WholeRun station;
  station.WriteFile("HALDREN.CFG", CrLf({"qb1bbs", "x", "x", "x", "x", "DATA NOWHERE\\", "500"}));
  station.WriteFile("VORTANE.MSG", CaptureMessage("QB1AAA", "A", {"body"}));

  EXPECT_EQ(station.Run(), 1);

  EXPECT_TRUE(station.Exists("VORTANE.MSG"));
  const std::string log = station.ReadFile("ERROR.LOG");
  // Opening the message file is what fails, so its name stands in the log as the last file opened
  // although it was never created.
  EXPECT_NE(log.find("Execution error # 76\r\n"), std::string::npos);
  EXPECT_NE(log.find("Path not found\r\nLast file opened NOWHERE\\DATA.001\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vortane::testing
