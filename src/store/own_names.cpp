/*
 * Builds the program's hidden file names and recognises them again by their text alone, without
 * asking the file system. A HiddenNames object joins one fixed token to a rising count, and the
 * recognisers test for that same layout, so writer and readers must change together. The journal
 * and earlier-record prefixes both begin with the general prefix, so IsOwnName accepts those names
 * too, and CaptureOfJournal is what tells a journal apart.
 */
#include "store/own_names.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>

namespace vortane {
namespace {

constexpr std::string_view kOwnPrefix = ".vortane-";
constexpr std::string_view kJournalPrefix = ".vortane-journal-";
constexpr std::string_view kEarlierRecordPrefix = ".vortane-progress-";
constexpr std::string_view kCopySuffix = ".tmp";
constexpr std::size_t kTokenLength = 16;

std::string RandomToken() {
  unsigned long long value = 0;
  try {
    std::random_device source;
    value = (static_cast<unsigned long long>(source()) << 32) ^ source();
  } catch (...) {
    // No random source: the count and the exclusive creation still keep
    // copies apart.
  }
  // The clock is mixed in even when the random source failed, so the token is then not simply
  // zero.
  value ^=
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[kTokenLength + 1];
  // Zero padding keeps the length fixed: 255 becomes 00000000000000ff, which the fixed offsets in
  // the recognisers depend on.
  std::snprintf(text, sizeof text, "%016llx", value);
  return text;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string JournalName(std::string_view capture_name) {
  return std::string(kJournalPrefix) + std::string(capture_name);
}

std::string CaptureOfJournal(std::string_view host_name) {
  if (host_name.substr(0, kJournalPrefix.size()) != kJournalPrefix) return {};
  const std::string_view capture = host_name.substr(kJournalPrefix.size());
  // A slash would make the result a path into another directory once it is joined to one.
  if (capture.empty() || capture.find('/') != std::string_view::npos) return {};
  return std::string(capture);
}

std::string EarlierRecordName(std::string_view capture_name) {
  return std::string(kEarlierRecordPrefix) + std::string(capture_name);
}

HiddenNames::HiddenNames() : token_(RandomToken()) {}

std::string HiddenNames::Next() {
  std::string name;
  AppendNext(name);
  return name;
}

void HiddenNames::AppendNext(std::string& path) {
  char count[24];
  // The buffer holds any 64-bit count, so the conversion cannot run out of room. The count rises
  // first, so names start at 1, as in .vortane-00000000000000ff-1.tmp.
  const std::to_chars_result end = std::to_chars(std::begin(count), std::end(count), ++count_);
  const auto digits = static_cast<std::size_t>(end.ptr - count);
  path.reserve(path.size() + kOwnPrefix.size() + token_.size() + 1 + digits + kCopySuffix.size());
  path.append(kOwnPrefix).append(token_).append(1, '-').append(count, digits).append(kCopySuffix);
}

bool IsHiddenCopyName(std::string_view name) {
  // The shortest name is 9 + 16 + 2 + 4 = 31 characters. Testing this first keeps the later substr
  // and index accesses in range.
  if (name.size() < kOwnPrefix.size() + kTokenLength + 2 + kCopySuffix.size() ||
      name.substr(0, kOwnPrefix.size()) != kOwnPrefix ||
      name.substr(name.size() - kCopySuffix.size()) != kCopySuffix) {
    return false;
  }
  const std::string_view middle =
      name.substr(kOwnPrefix.size(), name.size() - kOwnPrefix.size() - kCopySuffix.size());
  for (std::size_t at = 0; at < kTokenLength; ++at) {
    if (!IsHexDigit(middle[at])) return false;
  }
  if (middle[kTokenLength] != '-' || middle.size() == kTokenLength + 1) return false;
  for (const char c : middle.substr(kTokenLength + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string TokenOfCopy(std::string_view host_name) {
  if (!IsHiddenCopyName(host_name)) return {};
  return std::string(host_name.substr(kOwnPrefix.size(), kTokenLength));
}

bool IsRunToken(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (const char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

bool IsOwnName(std::string_view host_name) {
  // The bare prefix alone does not count; at least one character must follow it.
  return host_name.size() > kOwnPrefix.size() &&
         host_name.substr(0, kOwnPrefix.size()) == kOwnPrefix;
}

}  // namespace vortane
