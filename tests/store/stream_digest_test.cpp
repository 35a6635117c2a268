#include "store/stream_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vortane {
namespace {

std::string Bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

// The value is that of the bytes, however they arrive: whole, byte by byte,
// or in pieces that cut stripes anywhere.
TEST(StreamDigestTest, PiecesGiveTheValueOfTheWhole) {
  for (const std::size_t size : {0, 1, 7, 8, 31, 32, 33, 100, 1000}) {
    SCOPED_TRACE(size);
    const std::string bytes = Bytes(size);
    const std::uint64_t whole = DigestOf(bytes);
    for (const std::size_t piece : {1, 3, 8, 31, 32, 45}) {
      StreamDigest digest;
      for (std::size_t at = 0; at < size; at += piece) {
        digest.Add(std::string_view(bytes).substr(at, piece));
      }
      EXPECT_EQ(digest.Value(), whole) << "pieces of " << piece;
    }
  }
}

// A value read in between does not disturb the stream.
TEST(StreamDigestTest, AValueTakenOnTheWayChangesNothing) {
  const std::string bytes = Bytes(77);
  StreamDigest digest;
  digest.Add(std::string_view(bytes).substr(0, 40));
  EXPECT_EQ(digest.Value(), DigestOf(bytes.substr(0, 40)));
  digest.Add(std::string_view(bytes).substr(40));
  EXPECT_EQ(digest.Value(), DigestOf(bytes));
}

// Streams that differ in one byte, in one bit, in length or only by zero
// bytes at the end all have values of their own.
TEST(StreamDigestTest, NearStreamsDiffer) {
  const std::string base = Bytes(100);
  std::vector<std::string> streams = {"",
                                      std::string(1, '\0'),
                                      std::string(2, '\0'),
                                      std::string(32, '\0'),
                                      std::string(33, '\0'),
                                      base,
                                      base + '\0',
                                      base.substr(0, 99)};
  for (const std::size_t at : {0, 31, 32, 63, 99}) {
    std::string changed = base;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    streams.push_back(changed);
  }
  std::set<std::uint64_t> values;
  for (const auto& stream : streams) values.insert(DigestOf(stream));
  EXPECT_EQ(values.size(), streams.size());
}

}  // namespace
}  // namespace vortane
