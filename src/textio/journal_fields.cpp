/*
 * Turns bytes and numbers into the fields of a journal line and back, and guards each line with a
 * digest. JournalLine and EndJournalLine add a space, the digest of the payload in hex and a
 * newline; PayloadOf takes a line without its newline and gives the payload back if the digest
 * agrees. FieldsOf then splits it at the spaces, and its views last only as long as the text
 * beneath them.
 */
#include "textio/journal_fields.h"

#include <cstring>

#include "textio/stream_digest.h"

namespace vortane {
namespace {

constexpr int kCheckDigits = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

// Upper-case digits are refused, as the writers here use lower case alone.
std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// The two hex digits of each byte value, from one table.
struct HexPairs {
  char digits[256][2];
};

constexpr HexPairs MakeHexPairs() {
  HexPairs pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs.digits[byte][0] = kHexDigits[byte >> 4];
    pairs.digits[byte][1] = kHexDigits[byte & 15];
  }
  return pairs;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

}  // namespace

// The digits are written into room made at once, not added one by one.
void AppendHex(std::string& line, std::string_view bytes) {
  // The bytes must not be a view into the line itself, since the resize may move its storage.
  const std::size_t start = line.size();
  line.resize(start + 2 * bytes.size());
  char* digit = line.data() + start;
  for (const char c : bytes) {
    std::memcpy(digit, kHexPairs.digits[static_cast<unsigned char>(c)], 2);
    digit += 2;
  }
}

// Fills from the right and drops digits that do not fit: 0xabc in three digits writes "bc" first,
// then the odd "a" in front.
void AppendHexDigits(std::string& line, std::uint64_t value, int digits) {
  const std::size_t start = line.size();
  line.resize(start + static_cast<std::size_t>(digits));
  char* digit = line.data() + line.size();
  int left = digits;
  for (; left >= 2; left -= 2, value >>= 8) {
    digit -= 2;
    std::memcpy(digit, kHexPairs.digits[value & 255], 2);
  }
  if (left == 1) digit[-1] = kHexDigits[value & 15];
}

void AppendDigestField(std::string& line, std::uint64_t digest) {
  line += ' ';
  AppendHexDigits(line, digest, 16);
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const auto high = HexDigit(hex[at]);
    const auto low = HexDigit(hex[at + 1]);
    if (!high || !low) return std::nullopt;
    bytes += static_cast<char>(*high * 16 + *low);
  }
  return bytes;
}

// The result has at least one field, so a caller may read the first unasked; two spaces in a row
// give an empty field between them.
std::vector<std::string_view> FieldsOf(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t space = payload.find(' ');
    fields.push_back(payload.substr(0, space));
    if (space == std::string_view::npos) return fields;
    payload.remove_prefix(space + 1);
  }
}

std::string JournalLine(std::string_view payload) {
  std::string line;
  line.reserve(payload.size() + kCheckDigits + 2);
  line += payload;
  EndJournalLine(line, 0);
  return line;
}

void EndJournalLine(std::string& lines, std::size_t payload_start) {
  // Taken before the space is added, so that it covers the same bytes PayloadOf digests.
  const std::uint64_t check = DigestOf(std::string_view(lines).substr(payload_start));
  lines += ' ';
  AppendHexDigits(lines, check, kCheckDigits);
  lines += '\n';
}

std::optional<std::string_view> PayloadOf(std::string_view line) {
  const auto check_size = static_cast<std::size_t>(kCheckDigits);
  // The shortest line is 18 bytes: one of payload, the space and 16 digits. "done" makes 21, with
  // its space at index 21 - 16 - 1 = 4.
  if (line.size() < check_size + 2 || line[line.size() - check_size - 1] != ' ') {
    return std::nullopt;
  }
  const std::string_view payload = line.substr(0, line.size() - check_size - 1);
  const auto check = NumberOf<std::uint64_t>(line.substr(line.size() - check_size), 16);
  if (!check || *check != DigestOf(payload)) return std::nullopt;
  return payload;
}

}  // namespace vortane
