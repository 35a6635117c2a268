/*
 * Feeds argument lists to ReadProgramArguments and compares the action, the directories and the
 * station's command line, or the problem text when the action is a usage error. Options count
 * while they lead; from the first other word on, everything belongs to the station.
 */
#include "run/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortane {
namespace {

TEST(ProgramArgumentsTest, OptionsBeforeTheStationsCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    ProgramAction action;
    std::vector<std::string> directories;
    // The words left after the options, joined by single spaces. An empty word still counts, so
    // {"", "/SALE"} gives " /SALE" with a leading space.
    const char* command_line;
  };
  // The word -- ends the options and is dropped itself. Repeated directories are kept in the order
  // given: bbs, then sale.
  const Case cases[] = {
      {{}, ProgramAction::kRun, {}, ""},
      {{"/SALE", "/O", "X"}, ProgramAction::kRun, {}, "/SALE /O X"},
      // An option after the station's own words is one of them.
      {{"/SALE", "-h"}, ProgramAction::kRun, {}, "/SALE -h"},
      {{"", "/SALE"}, ProgramAction::kRun, {}, " /SALE"},
      {{"-h"}, ProgramAction::kShowHelp, {}, ""},
      {{"--help"}, ProgramAction::kShowHelp, {}, ""},
      {{"-V"}, ProgramAction::kShowVersion, {}, ""},
      {{"--version"}, ProgramAction::kShowVersion, {}, ""},
      {{"-C", "/srv/bbs", "/SALE"}, ProgramAction::kRun, {"/srv/bbs"}, "/SALE"},
      {{"-C/srv/bbs"}, ProgramAction::kRun, {"/srv/bbs"}, ""},
      {{"--directory=/srv/bbs", "/SALE"}, ProgramAction::kRun, {"/srv/bbs"}, "/SALE"},
      {{"--directory", "bbs", "-C", "sale"}, ProgramAction::kRun, {"bbs", "sale"}, ""},
      // A directory may itself begin with a minus.
      {{"-C", "-odd", "/SALE"}, ProgramAction::kRun, {"-odd"}, "/SALE"},
      {{"--", "-/SALE"}, ProgramAction::kRun, {}, "-/SALE"},
      {{"-C", "bbs", "--help"}, ProgramAction::kShowHelp, {"bbs"}, ""},
  };
  for (const Case& c : cases) {
    const ProgramArguments read = ReadProgramArguments(c.arguments);
    EXPECT_EQ(read.action, c.action) << c.command_line;
    EXPECT_EQ(read.directories, c.directories) << c.command_line;
    EXPECT_EQ(read.command_line, c.command_line);
  }
}

// Options match by case and in full: -v is not -V, and -help is not --help. A valid option before
// a bad one does not save the list.
TEST(ProgramArgumentsTest, AnyOtherLeadingMinusIsAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    // An empty directory is reported under -C even when it came as --directory=, while --directory
    // as the last word is reported under its own name.
    const char* problem;
  };
  const Case cases[] = {
      {{"-x"}, "unknown option -x"},
      {{"-"}, "unknown option -"},
      {{"-help"}, "unknown option -help"},
      {{"--helpme"}, "unknown option --helpme"},
      {{"-O", "/SALE"}, "unknown option -O"},
      {{"-C", "bbs", "-v"}, "unknown option -v"},
      {{"-C"}, "option -C needs a directory"},
      {{"--directory"}, "option --directory needs a directory"},
      {{"--directory="}, "option -C needs a directory"},
      {{"-C", ""}, "option -C needs a directory"},
  };
  for (const Case& c : cases) {
    const ProgramArguments read = ReadProgramArguments(c.arguments);
    EXPECT_EQ(read.action, ProgramAction::kUsageError) << c.problem;
    EXPECT_EQ(read.problem, c.problem);
  }
}

}  // namespace
}  // namespace vortane
