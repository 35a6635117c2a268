#include "store/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vortane {
namespace {

TEST(JournalFieldsTest, HexOfEveryByteReadsBack) {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  std::string line = "x";
  AppendHex(line, bytes);
  EXPECT_EQ(line.substr(0, 9), "x00010203");
  EXPECT_EQ(line.substr(line.size() - 4), "feff");
  EXPECT_EQ(FromHex(std::string_view(line).substr(1)), bytes);
}

TEST(JournalFieldsTest, HexDigitsFillExactlyTheirCount) {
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

}  // namespace
}  // namespace vortane
