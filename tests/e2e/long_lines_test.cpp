#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/e2e.h"
#include "support/scratch_directory.h"

namespace vortane::testing {
namespace {

namespace fs = std::filesystem;

// A capture with a subject and a body line of ten megabytes each, as a
// broken link might send: the message is filed cut, the next one whole.
TEST(LongLinesTest, LinesOfTenMegabytesAreFiledCut) {
  const ScratchDirectory scratch("vortane-long");
  const std::string station = scratch.PathOf("station");
  fs::copy(SourcePath() + "/examples/demo-station", station, fs::copy_options::recursive);
  const std::string huge(std::size_t{10} * 1024 * 1024, 'x');
  {
    std::ofstream capture(station + "/VORTANE.MSG", std::ios::binary);
    capture << "From    : QB1ABC QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:05\r\n"
            << "Msgid   : 1_QB1BBS\r\nSubject : " << huge << "\r\nPath    : QB1BBS\r\n"
            << huge << "\r\n"
            << "From    : QB1DEF QB1BBS\r\nTo      : ALL\r\nDate    : 14 Mar 94 12:06\r\n"
            << "Msgid   : 2_QB1BBS\r\nSubject : After\r\nPath    : QB1BBS\r\n73\r\n";
  }

  const CommandResult result = RunCommandIn(station, "'" + BinaryPath() + "'");

  EXPECT_EQ(result.status, 0) << result.output;
  // The header block fills one text; the body line fits with its line end.
  EXPECT_EQ(fs::file_size(station + "/MSG/DATA/DATA.001"), 32767u + 2 + 32765 + 2);
  const std::string after = ReadWholeFile(station + "/MSG/DATA/DATA.002");
  const std::string tail = "Msgid   : 2_QB1BBS\r\nSubject : After\r\n\r\n73\r\n";
  EXPECT_EQ(after.substr(after.size() - std::min(after.size(), tail.size())), tail);
  EXPECT_FALSE(fs::exists(station + "/VORTANE.MSG"));
  EXPECT_FALSE(fs::exists(station + "/ERROR.LOG"));
}

}  // namespace
}  // namespace vortane::testing
