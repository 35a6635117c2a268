#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// A batch job's run that sets text aside says so once on standard error,
// naming the reject file; a run that sets nothing aside says nothing there.
TEST(RejectFileE2eTest, ARunThatSetTextAsideSaysSoOnStandardError) {
  const ScratchDirectory scratch("vortane-reject");
  const std::string station = scratch.PathOf("station");
  fs::copy(SourcePath() + "/examples/demo-station", station, fs::copy_options::recursive);
  const std::string good =
      "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n"
      "Msgid   : 1_QB1BBS\r\nSubject : Sale\r\nPath    : QB1BBS\r\n73\r\n";
  const std::string no_date = "From    : QB1DEF QB1BBS\r\nTo      : ALL\r\nMsgid   : 2_QB1BBS\r\n";
  for (const bool bad : {false, true}) {
    SCOPED_TRACE(bad ? "bad text" : "well-formed");
    fs::remove(station + "/VORTANE.REJ");
    {
      // The inner block closes the stream, so the whole capture is written out before the program
      // starts.
      std::ofstream capture(station + "/VORTANE.MSG", std::ios::binary);
      capture << (bad ? "line noise\r\n" + no_date + good : good);
    }

    const CommandResult result =
        RunCommandIn(station, "'" + BinaryPath() + "'", ErrorOutput::kApart);

    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_FALSE(fs::exists(station + "/VORTANE.MSG"));
    // The well-formed run took number 1.
    if (bad) {
      EXPECT_EQ(result.errors, "vortane: text of VORTANE.MSG set aside in VORTANE.REJ\n");
      // The good message must not appear here: the file holds just the two rejected pieces, each
      // under its own reason.
      EXPECT_EQ(ReadWholeFile(station + "/VORTANE.REJ"),
                "*** Vortane set aside, pass 2: before the first From line\r\nline noise\r\n"
                "*** Vortane set aside, pass 2: no Date line\r\n" +
                    no_date);
    } else {
      EXPECT_EQ(result.errors, "");
      EXPECT_FALSE(fs::exists(station + "/VORTANE.REJ"));
    }
  }
}

// A collecting program that does not take the station's lock is still
// writing the header lines of the last message: the run fails with 62,
// keeps the capture and the number, and says on standard error, after the
// failure, what the batch it put in place set aside. Once the message is
// whole, the next run files it under the number given back.
TEST(RejectFileE2eTest, ARunOverAMessageStillBeingWrittenFailsAndTheNextFilesIt) {
  const ScratchDirectory scratch("vortane-reject");
  const std::string station = scratch.PathOf("station");
  fs::copy(SourcePath() + "/examples/demo-station", station, fs::copy_options::recursive);
  const std::string first =
      "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n"
      "Msgid   : 1_QB1BBS\r\nSubject : Sale\r\nPath    : QB1BBS\r\n73\r\n";
  const std::string last =
      "From    : QB1DEF QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:06\r\n"
      "Msgid   : 2_QB1BBS\r\nSubject : Wanted\r\nPath    : QB1BBS\r\n55\r\n";
  const std::size_t written = last.find("To ") + 5;
  {
    std::ofstream capture(station + "/VORTANE.MSG", std::ios::binary);
    capture << "line noise\r\n" + first + last.substr(0, written);
  }

  const CommandResult failed = RunCommandIn(station, "'" + BinaryPath() + "'", ErrorOutput::kApart);

  EXPECT_EQ(failed.status, 1) << failed.output << failed.errors;
  EXPECT_EQ(failed.errors,
            "vortane: Execution Error # 62  Input past end of file, last file opened LASTDATA, "
            "while reading VORTANE.MSG\n"
            "vortane: text of VORTANE.MSG set aside in VORTANE.REJ\n");
  EXPECT_TRUE(fs::exists(station + "/VORTANE.MSG"));
  EXPECT_EQ(ReadWholeFile(station + "/LASTDATA"), " 1\r\n");

  std::ofstream(station + "/VORTANE.MSG", std::ios::binary | std::ios::app) << last.substr(written);
  const CommandResult next = RunCommandIn(station, "'" + BinaryPath() + "'", ErrorOutput::kApart);

  EXPECT_EQ(next.status, 0) << next.output << next.errors;
  EXPECT_EQ(next.errors, "");
  EXPECT_FALSE(fs::exists(station + "/VORTANE.MSG"));
  EXPECT_EQ(ReadWholeFile(station + "/LASTDATA"), " 2\r\n");
  EXPECT_NE(ReadWholeFile(station + "/MSG/DATA/DATA.002").find("\r\nMsgid   : 2_QB1BBS\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(station + "/VORTANE.REJ"),
            "*** Vortane set aside, pass 1: before the first From line\r\nline noise\r\n");
}

}  // namespace
}  // namespace vortane::testing
