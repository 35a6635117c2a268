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

// The values stand in journals on disk, which later runs check line by line:
// they are those of these bytes for good, however the digest is computed.
TEST(StreamDigestTest, KnownBytesKeepTheirValues) {
  const std::string bytes = Bytes(1000);
  const struct {
    std::string_view text;
    std::uint64_t value;
  } cases[] = {
      {"", 0xa34a808db450d93bULL},
      {"a", 0xb729f6c72739d47fULL},
      {"begin", 0xc8041c096ad6524cULL},
      {"done", 0x2455ee6d95f4bc5dULL},
      {"12345678", 0x56ce915636f3e343ULL},
      {"commit 66", 0x3701d0ee6ebfb500ULL},
      {"0123456789abcdef0123456789abcdef", 0x2183a5a38f65c323ULL},
      {"0123456789abcdef0123456789abcdef0", 0xc0bd84d940a8a035ULL},
      {std::string_view(bytes).substr(0, 7), 0xa5c45a1b0b824cb9ULL},
      {std::string_view(bytes).substr(0, 9), 0xcf6ab80e7071036cULL},
      {std::string_view(bytes).substr(0, 31), 0xf4559228007c8726ULL},
      {std::string_view(bytes).substr(0, 63), 0x152cdaa41a2fd738ULL},
      {std::string_view(bytes).substr(0, 64), 0x35c40d4d8c841d2eULL},
      {std::string_view(bytes).substr(0, 65), 0xcba8c6ccd405ef34ULL},
      {std::string_view(bytes).substr(0, 100), 0x7131676b2573c73fULL},
      {bytes, 0xfae4eefe80f09031ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestOf(c.text), c.value) << c.text.size() << " bytes";
    StreamDigest streamed;
    streamed.Add(c.text.substr(0, c.text.size() / 3));
    streamed.Add(c.text.substr(c.text.size() / 3));
    EXPECT_EQ(streamed.Value(), c.value) << c.text.size() << " bytes in two pieces";
  }
}

}  // namespace
}  // namespace vortane
