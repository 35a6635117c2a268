#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/values.h"

namespace vortane {

// The fields of a journal line: words separated by single spaces, numbers
// in decimal or hex, texts in hex so that no byte from the radio can end a
// line or split its fields.

void AppendHex(std::string& line, std::string_view bytes);
// The value in exactly that many hex digits.
void AppendHexDigits(std::string& line, std::uint64_t value, int digits);
// A digest as a field: a space, then its sixteen hex digits.
void AppendDigestField(std::string& line, std::uint64_t digest);

std::optional<std::string> FromHex(std::string_view hex);
std::vector<std::string_view> FieldsOf(std::string_view payload);

template <typename Number>
std::optional<Number> NumberOf(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// One line of the journal: the payload, then a check of it.
std::string JournalLine(std::string_view payload);
// Makes the payload that the lines hold from the start given on a journal
// line, written in place: the check and the line end follow it.
void EndJournalLine(std::string& lines, std::size_t payload_start);
// The payload of a whole, checked line (without its line end); empty when
// the line is torn or damaged.
std::optional<std::string_view> PayloadOf(std::string_view line);

}  // namespace vortane
