/*
 * Pins how the raw command tail becomes run settings. CommandLineText first normalises the tail.
 * ReadCommandLine then stores that text in RunState, with the area, the capture and report file
 * names built from it, and the report option. The tests call both functions directly, without
 * doing a run.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "state/run_state.h"
#include "support/temp_station.h"

namespace vortane {
namespace {

TEST(CommandLineTest, CommandLineTextIsCutAndUpperCased) {
  // Leading spaces go but the trailing one stays, and it matters later: "/SALE /O " turns the
  // report option on, "/SALE /O" does not.
  EXPECT_EQ(CommandLineText("   /sale /o "), "/SALE /O ");
  // Only spaces are trimmed at the front, so a tab stops the trimming and the space after it
  // survives.
  EXPECT_EQ(CommandLineText("\t /sale"), "\t /SALE");
  EXPECT_EQ(CommandLineText("/data\rmore"), "/DATA");
  // The explicit length 8 carries the NUL into the string; built from the bare literal, it would
  // end at "/wx" and the cut would go untested.
  EXPECT_EQ(CommandLineText(std::string("/wx\0/o x", 8)), "/WX");
  // Upper-casing is limited to ASCII a to z: '{', the character just after 'z', and bytes above
  // 0x7F come through unchanged.
  EXPECT_EQ(CommandLineText("/\xE4z\xFF{"), "/\xE4Z\xFF{");
  EXPECT_EQ(CommandLineText("    "), "");
}

TEST(CommandLineTest, WorkedExamples) {
  struct Case {
    std::string text;
    const char* area;
    const char* capture_file;
    const char* report_file;
    bool report_option;
  };
  // The area is what stands between the first slash and the next, with spaces dropped, so "/S A L
  // E" gives SALE. An empty area falls back to DATA with the VORTANE names, whereas an explicit
  // "/DATA" gives ZELTDATA. Spacing decides the option too: "/WX /O X" misses it, "/WX   /O X"
  // finds it.
  const Case cases[] = {
      {"", "DATA", "VORTANE.MSG", "VORTANE.OUT", false},
      {"/SALE", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", false},
      {"/sale", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", false},
      {"/DATA", "DATA", "ZELTDATA.MSG", "ZELTDATA.OUT", false},
      {"/S A L E", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", false},
      {"X /SALE", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", false},
      {"SALE", "DATA", "VORTANE.MSG", "VORTANE.OUT", false},
      {"/", "DATA", "VORTANE.MSG", "VORTANE.OUT", false},
      {"//SALE", "DATA", "VORTANE.MSG", "VORTANE.OUT", false},
      {"/SALE/O", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", false},
      {"/SALE /O X", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
      {"/SALE /O", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", false},
      {"/SALE /O ", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
      {"/SALE / O X", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
      {"/SALE  /O X", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
      {"/ABC /O X", "ABC", "ZELTABC.MSG", "ZELTABC.OUT", false},
      {"/WX /O X", "WX", "ZELTWX.MSG", "ZELTWX.OUT", false},
      {"/WX   /O X", "WX", "ZELTWX.MSG", "ZELTWX.OUT", true},
      {"/O /SALE", "O", "ZELTO.MSG", "ZELTO.OUT", false},
      {"/A /O /O ", "A", "ZELTA.MSG", "ZELTA.OUT", false},
      // Further cases: a lower-case option, a four-letter area, names of short
      // areas, a tab collected into the area word, the option after the area.
      {"/sale /o x", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
      {"/ABCD /O X", "ABCD", "ZELTABCD.MSG", "ZELTABCD.OUT", true},
      {"/A", "A", "ZELTA.MSG", "ZELTA.OUT", false},
      {"/wx1", "WX1", "ZELTWX1.MSG", "ZELTWX1.OUT", false},
      {"/A\tB", "A\tB", "ZELTA\tB.MSG", "ZELTA\tB.OUT", false},
      {"/SALE/ignored /O ", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
      {"  /SALE /O X", "SALE", "ZELTSALE.MSG", "ZELTSALE.OUT", true},
  };
  testing::TempStation station;
  Host host = station.MakeHost();
  for (const Case& each : cases) {
    // A new state for each case keeps an area or option set by one text from leaking into the
    // next.
    RunState state(host);
    ReadCommandLine(state, each.text);
    EXPECT_EQ(state.command_line.area, each.area) << '"' << each.text << '"';
    EXPECT_EQ(state.command_line.capture_file_name, each.capture_file) << '"' << each.text << '"';
    EXPECT_EQ(state.command_line.report_file_name, each.report_file) << '"' << each.text << '"';
    EXPECT_EQ(state.command_line.report_option_given, each.report_option)
        << '"' << each.text << '"';
  }
}

TEST(CommandLineTest, StateKeepsTheCommandLineText) {
  testing::TempStation station;
  Host host = station.MakeHost();
  RunState state(host);
  // The carriage return cuts off "/O " before parsing, and the space inside the area is dropped
  // for the file name but kept in the stored text.
  ReadCommandLine(state, "  /sales x\r/O ");
  EXPECT_EQ(state.command_line.command_line_text, "/SALES X");
  EXPECT_EQ(state.command_line.capture_file_name, "ZELTSALESX.MSG");
  EXPECT_TRUE(station.Listing().empty());  // nothing is read or written
}

}  // namespace
}  // namespace vortane
