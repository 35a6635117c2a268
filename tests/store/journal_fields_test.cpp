/*
 * Checks the building blocks of journal lines, hex text and fixed-width hex numbers, and then the
 * complete lines built for batches, runs and appends. The helpers add to the end of a string, so
 * the tests start from a short prefix that must survive.
 */
#include "store/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vortane {
namespace {

TEST(JournalFieldsTest, HexOfEveryByteReadsBack) {
  std::string bytes;
  // The counter is an int because an eight-bit one would wrap before reaching 256 and the loop
  // would not end.
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  std::string line = "x";
  AppendHex(line, bytes);
  EXPECT_EQ(line.substr(0, 9), "x00010203");
  EXPECT_EQ(line.substr(line.size() - 4), "feff");
  EXPECT_EQ(FromHex(std::string_view(line).substr(1)), bytes);
}

TEST(JournalFieldsTest, HexDigitsFillExactlyTheirCount) {
  // The count of digits decides the width: 0xabc in 2 digits keeps the low "bc", and 0x1f in 5
  // gets leading zeros. 18 digits are more than a 64-bit value has, and shifting such a value by
  // 64 bits or more is undefined, so the two extra digits need care.
  const struct {
    std::uint64_t value;
    int digits;
    const char* text;
  } cases[] = {
      {0, 1, "0"},
      {0xabc, 3, "abc"},
      {0xabc, 2, "bc"},
      {0x1f, 5, "0001f"},
      {0x0123456789abcdefULL, 16, "0123456789abcdef"},
      {0xfedcba9876543210ULL, 8, "76543210"},
      {0xffffffffffffffffULL, 18, "00ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    std::string line = "n ";
    AppendHexDigits(line, c.value, c.digits);
    EXPECT_EQ(line, std::string("n ") + c.text) << c.digits;
  }
}

// The lines a run writes, byte for byte: later runs, and earlier versions,
// read them so.
TEST(JournalFieldsTest, TheLinesOfARunAreTheseBytes) {
  // These lines are already finished and go into the batch unchanged, between its begin line and
  // the renames. The commit line counts what lies between: two of these and two renames make 4.
  const std::string progress = "aside 0 52e1a988652b55a1\nreported 733d3997dcd0edce\n";
  // The last field picks the word, "rename" for false and "exchange" for true; the empty directory
  // is written as "-".
  const std::vector<JournalRename> renames = {
      {"", ".vortane-0123456789abcdef-1.tmp", "CALLNUMS.CNT", 6, 0x1122334455667788ULL, false},
      {"BBS\\DATA\\", ".vortane-0123456789abcdef-2.tmp", "123.MSG", 0, 0, true}};
  JournalAppend append{"BBS\\DATA\\",          "ERROR.LOG", 300, 290, 45, 0xabcdef, 16, 0x42,
                       std::string("\x1a\r\n")};
  // An empty directory and an empty tail are each written as "-", so the line keeps its number of
  // fields.
  JournalAppend bare = append;
  bare.directory = bare.tail = "";
  const struct {
    std::string made;
    const char* bytes;
  } cases[] = {
      {BatchLines(progress, renames),
       "begin c8041c096ad6524c\n"
       "aside 0 52e1a988652b55a1\n"
       "reported 733d3997dcd0edce\n"
       "rename - 2e766f7274616e652d303132333435363738396162636465662d312e746d70 "
       "43414c4c4e554d532e434e54 6 1122334455667788 3a354662d5bc0a22\n"
       "exchange 4242535c444154415c "
       "2e766f7274616e652d303132333435363738396162636465662d322e746d70 3132332e4d5347 0 "
       "0000000000000000 236b6c144632b3c9\n"
       "commit 4 c40a343ac79b3133\n"},
      {BatchLines("", {}), "begin c8041c096ad6524c\ncommit 0 56e2b65df03899dc\n"},
      {DoneLine(), "done 2455ee6d95f4bc5d\n"},
      {RunLine("0123456789abcdef"), "run 0123456789abcdef d2ece3ed012b7c7e\n"},
      {AppendEndsLine(), "appended 6524939adaf527e3\n"},
      {AppendBeginsLine(append),
       "append 4242535c444154415c 4552524f522e4c4f47 300 290 45 0000000000abcdef 16 "
       "0000000000000042 1a0d0a 1c5708639cc6d5f2\n"},
      {AppendBeginsLine(bare),
       "append - 4552524f522e4c4f47 300 290 45 0000000000abcdef 16 0000000000000042 - "
       "b88a046322b894af\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.bytes);
}

}  // namespace
}  // namespace vortane
