/*
 * Checks the text MessageForCode gives for numeric error codes: sample texts, the codes that yield
 * an empty string, and code 53, whose text takes in the file name passed as second argument.
 */
#include "failure/message_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace vortane {
namespace {

TEST(MessageTableTest, CodesWithARowGiveTheirText) {
  const std::pair<int, const char*> samples[] = {
      {1, "NEXT without FOR"},
      {6, "Overflow"},
      {52, "Bad file name or number"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {64, "Bad file name"},
      {75, "Path/File access error"},
      {88, "Database needs repair"},
  };
  for (const auto& [code, text] : samples)
    EXPECT_EQ(MessageForCode(static_cast<ErrorCode>(code), "LASTDATA"), text);
}

TEST(MessageTableTest, CodesWithoutARowGiveTheEmptyText) {
  // These are the gaps below 89; from 89 up the bound in the loop decides, so 88 must give text
  // and 89 must not.
  const std::set<int> without_row = {-1, 0,  15, 21, 22, 23, 28, 31, 32, 34, 36, 39, 41, 42,
                                     43, 44, 45, 46, 47, 48, 49, 60, 65, 66, 77, 78, 79};
  for (int code = -1; code <= 256; ++code) {
    const bool has_row = code < 89 && without_row.count(code) == 0;
    EXPECT_EQ(MessageForCode(static_cast<ErrorCode>(code), "LASTDATA").empty(), !has_row) << code;
  }
}

TEST(MessageTableTest, FileNotFoundNamesTheCurrentFile) {
  EXPECT_EQ(MessageForCode(static_cast<ErrorCode>(53), "D:\\BBS\\DATA\\DATA0.IDX"),
            "File NOT found   { D:\\BBS\\DATA\\DATA0.IDX }");
  // An empty name still leaves the space on either side of it, hence two spaces between the
  // braces.
  EXPECT_EQ(MessageForCode(static_cast<ErrorCode>(53), ""), "File NOT found   {  }");
  EXPECT_EQ(MessageForCode(static_cast<ErrorCode>(62), "LASTDATA"), "Input past end of file");
}

}  // namespace
}  // namespace vortane
