/*
 * Checks how names in DOS form, such as C:\BBS\X, are turned into one standard text and a place on
 * the host, and which names fail with which code. StandardText turns the Failure that
 * StandardizeName throws into a code, so good and bad names can stand in one table. The later
 * tests go the other way, from a host name to its visible form, and match wildcard patterns
 * against such names.
 */
#include "textio/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"

namespace vortane {
namespace {

using namespace std::string_literals;

struct NameCase {
  std::string name;
  std::string text;  // standard form, or "" when the name fails
  ErrorCode code = ErrorCode::kNone;
};

// The standard form of a name in the working directory /w/v, or the code.
std::string StandardText(const std::string& name, ErrorCode* code) {
  *code = ErrorCode::kNone;
  try {
    return StandardizeName(name, "/w/v").text;
  } catch (const Failure& failure) {
    *code = failure.code();
    return "";
  }
}

TEST(StandardNameTest, PutsNamesIntoStandardForm) {
  // Without a dot, the ninth character starts the extension and what follows the eleventh is
  // dropped: ZELTABCDEFGHIJ gives ZELTABCD and EFG and loses HIJ. With a dot, a base name over
  // eight characters fails, while a long extension is cut to three. Only ASCII letters of the name
  // become upper case, so the byte e9 stays, and the working directory keeps its own case.
  const std::vector<NameCase> cases = {
      {"LASTDATA", "C:\\w\\v\\LASTDATA"},
      {"zeltdata.msg", "C:\\w\\v\\ZELTDATA.MSG"},
      {"ZELTABCDE", "C:\\w\\v\\ZELTABCD.E"},
      {"ZELTABCDE.MSG", "", kBadFileName},
      {"ZELTABCDEFGHIJ", "C:\\w\\v\\ZELTABCD.EFG"},
      {"NAME.LONGER", "C:\\w\\v\\NAME.LON"},
      {"NAME.", "C:\\w\\v\\NAME"},
      {"A.B.C", "", kBadFileName},
      {"A.BCDE.F", "", kBadFileName},  // a second dot among the dropped characters
      {"c:\\bbs\\data\\data.005", "C:\\BBS\\DATA\\DATA.005"},
      {"/bbs/data/DATA.005", "C:\\BBS\\DATA\\DATA.005"},
      {"C:BBS\\X", "C:\\w\\v\\BBS\\X"},
      {"D:X", "", kDeviceUnavailable},
      {"a:\\X", "", kDeviceUnavailable},
      {"1:X", "", kDeviceUnavailable},
      {"::X", "", kDeviceUnavailable},
      {"AB:C", "", kBadFileName},
      {".\\X", "C:\\w\\v\\X"},
      {"SUB\\.\\..\\X", "C:\\w\\v\\X"},
      {"..\\X", "C:\\w\\X"},
      {"..\\..\\X", "C:\\X"},
      {"..\\..\\..\\X", "", kBadFileName},
      {"\\..\\X", "", kBadFileName},
      {"...\\X", "", kBadFileName},
      {".X", "", kBadFileName},
      {"..X\\Y", "", kBadFileName},
      {"DIR\\.", "", kBadFileName},
      {"DIR\\", "", kBadFileName},
      {"A\\\\B", "", kBadFileName},
      {"", "", kBadFileName},
      {"C:", "", kBadFileName},
      {"\xe9t\xc9.msg", "C:\\w\\v\\\xe9T\xc9.MSG"},
      {"MY FILE", "C:\\w\\v\\MY FILE"},
      {"DATA.*", "C:\\w\\v\\DATA.*"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ErrorCode code = ErrorCode::kNone;
    EXPECT_EQ(StandardText(each.name, &code), each.text);
    EXPECT_EQ(code, each.code);
  }
}

TEST(StandardNameTest, ForbiddenBytesFailAnywhereInAPart) {
  // The s suffix makes a std::string, so the loop does not visit the terminating zero byte that a
  // plain literal would add.
  for (const char c : "\"+,;<=>[]|\x01\x1f"s) {
    SCOPED_TRACE(static_cast<int>(c));
    ErrorCode code = ErrorCode::kNone;
    StandardText(std::string("DIR") + c + "\\NAME", &code);
    EXPECT_EQ(code, kBadFileName);
    StandardText(std::string("NAME.ABC") + c, &code);  // also among dropped characters
    EXPECT_EQ(code, kBadFileName);
  }
}

TEST(StandardNameTest, SplitsIntoHostDirectoryAndBareName) {
  const StandardName relative = StandardizeName("bbs\\data\\data0.idx", "/home/Station");
  EXPECT_EQ(relative.base_directory, "/home/Station/");
  EXPECT_EQ(relative.directory_parts, (std::vector<std::string>{"BBS", "DATA"}));
  // The host directory is the base directory followed by the upper-case parts, each closed by a
  // slash. Station keeps its case because it comes from the working directory, not from the name.
  EXPECT_EQ(relative.host_directory, "/home/Station/BBS/DATA/");
  EXPECT_EQ(relative.bare_name, "DATA0.IDX");
  EXPECT_FALSE(relative.has_wildcard);

  const StandardName absolute = StandardizeName("C:\\LOG\\ERROR.LOG", "/home/Station");
  EXPECT_EQ(absolute.base_directory, "/");
  EXPECT_EQ(absolute.host_directory, "/LOG/");

  const StandardName climbed = StandardizeName("..\\..\\X", "/home/Station");
  EXPECT_EQ(climbed.host_directory, "/");
  EXPECT_EQ(climbed.text, "C:\\X");

  EXPECT_TRUE(StandardizeName("DATA?.IDX", "/w").has_wildcard);
  EXPECT_TRUE(StandardizeName("*\\X", "/w").has_wildcard);
}

TEST(StandardNameTest, AtMost129CharactersCountedFromTheDrive) {
  std::string parts;
  for (int i = 0; i < 13; ++i) parts += "ABCDEFGH\\";  // with C:\ 120 characters
  ErrorCode code = ErrorCode::kNone;
  EXPECT_EQ(StandardText("C:\\" + parts + "ABCDE.FGH", &code).size(), 129u);
  EXPECT_EQ(code, ErrorCode::kNone);
  StandardText("C:\\" + parts + "ABCDEF.GHI", &code);
  EXPECT_EQ(code, kBadFileName);
  // Dropped characters are not counted.
  StandardText("C:\\" + parts + "ABCDE.FGHIJ", &code);
  EXPECT_EQ(code, ErrorCode::kNone);
  // A relative name counts as C:\ and its own parts, however long the host path is.
  const std::string long_directory = "/" + std::string(300, 'h');
  EXPECT_NO_THROW(StandardizeName(parts + "ABCDE.FGH", long_directory));
  EXPECT_THROW(StandardizeName(parts + "ABCDEF.GHI", long_directory), Failure);
}

TEST(StandardNameTest, RelativeNames) {
  EXPECT_TRUE(IsRelativeName("LASTDATA"));
  // A drive alone leaves the name relative; it takes a slash or backslash right after the drive,
  // as in c:/X below, to make it absolute.
  EXPECT_TRUE(IsRelativeName("C:BBS\\X"));
  EXPECT_TRUE(IsRelativeName("..\\X"));
  EXPECT_FALSE(IsRelativeName("\\X"));
  EXPECT_FALSE(IsRelativeName("c:/X"));
}

TEST(VisibleNameTest, OnlyValidEightDotThreeHostNamesAreSeen) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"lastdata", "LASTDATA"},
      {"Data0.Idx", "DATA0.IDX"},
      {"OK.MSG", "OK.MSG"},
      {".hidden", ""},
      {".vortane-1.tmp", ""},
      {"longfilename.txt", ""},
      {"data.0051", ""},
      {"a.b.c", ""},
      {"x*y", ""},
      {"a:b", ""},
      {"name.", ""},
      {"tab\there", ""},
  };
  // Nothing is cut to fit here, unlike in StandardizeName: data.0051 cut to three extension
  // characters would show as DATA.005, which is also the visible name of data.005.
  for (const auto& [host_name, visible] : cases) {
    EXPECT_EQ(VisibleName(host_name), visible) << host_name;
  }
}

TEST(MatchesPatternTest, DosWildcardsOnBaseNameAndExtension) {
  struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Base name and extension are matched apart. A star takes the rest of its part whatever follows
  // it, so D*X matches DATA0 although that has no X. A question mark may stand for nothing at the
  // end of a part, so DATA? matches DATA. A pattern without a dot asks for an empty extension: *
  // fails on DATA.001, while *.* takes LASTDATA.
  const std::vector<PatternCase> cases = {
      {"LASTDATA", "LASTDATA", true},    {"LASTDATA", "LASTDAT", false},
      {"LASTDATA", "LASTDATA.X", false}, {"*.*", "A.B", true},
      {"*.*", "LASTDATA", true},         {"*", "LASTDATA", true},
      {"*", "DATA.001", false},          {"DATA.*", "DATA", true},
      {"DATA.*", "DATA.IDX", true},      {"DATA.*", "DATA0.IDX", false},
      {"DATA?.IDX", "DATA0.IDX", true},  {"DATA?.IDX", "DATA.IDX", true},
      {"DATA.00?", "DATA.005", true},    {"DATA.00?", "DATA.015", false},
      {"D*X.IDX", "DATA0.IDX", true},    {"?", "AB", false},
      {"*.I?X", "DATA0.IDX", true},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(MatchesPattern(each.pattern, each.name), each.matches)
        << each.pattern << " " << each.name;
  }
}

}  // namespace
}  // namespace vortane
