#include "textio/values.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "base/failure.h"

namespace vortane {
namespace {

constexpr std::size_t kSignificantDigits = 7;
// Every double has at most 767 significant decimal digits, so this many
// digits after the first give its exact decimal expansion, unrounded.
constexpr int kExactDigits = 780;
// Only this many characters of a text are read as a number.
constexpr std::size_t kNumberWindow = 128;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The 7 significant digits of a positive finite magnitude, rounded half up
// on its exact decimal expansion, and the power of ten of the first digit.
void SevenDigits(double magnitude, std::string& digits, int& first_power) {
  // d.ddd...e+XXX
  // The C library prints the exact expansion; the C++ library's own needs
  // the maths library at start, as from_chars does.
  char expansion[kExactDigits + 16];
  const int written = std::snprintf(expansion, sizeof expansion, "%.*e", kExactDigits, magnitude);
  digits.assign(1, expansion[0]);
  digits.append(expansion + 2, kSignificantDigits - 1);
  const char cut_digit = expansion[2 + kSignificantDigits - 1];
  const char* const power = expansion + 2 + kExactDigits + 1;
  std::from_chars(*power == '+' ? power + 1 : power, expansion + written, first_power);
  if (cut_digit >= '5') {
    std::size_t place = digits.size();
    while (place > 0 && digits[place - 1] == '9') {
      digits[place - 1] = '0';
      --place;
    }
    if (place == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++first_power;
    } else {
      ++digits[place - 1];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// A whole number in base 8 or 16 from the start of the digits; no sign.
double ReadWhole(std::string_view digits, int base) {
  double value = 0;
  for (const char c : digits) {
    int digit = 0;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

// A sign at the position is passed over; true when it is a minus.
bool ReadSign(std::string_view text, std::size_t& at) {
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  return text[at++] == '-';
}

// The digits of a decimal number, with or without a point.
struct DecimalDigits {
  std::string significant;  // without leading zeros
  long fraction_digits = 0;
  bool any_digit = false;
};

DecimalDigits ReadDecimalDigits(std::string_view text, std::size_t& at) {
  DecimalDigits digits;
  bool seen_point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    digits.any_digit = true;
    if (seen_point) ++digits.fraction_digits;
    if (!digits.significant.empty() || c != '0') digits.significant.push_back(c);
  }
  return digits;
}

// The exponent after E or D (either case), or 0 when there is none.
long ReadExponent(std::string_view text, std::size_t& at) {
  if (at >= text.size() || std::string_view("EeDd").find(text[at]) == std::string_view::npos) {
    return 0;
  }
  ++at;
  const bool negative = ReadSign(text, at);
  long exponent = 0;
  // Saturates far beyond any double, so long digit runs cannot overflow.
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    exponent = std::min(exponent * 10 + (text[at] - '0'), 1000000L);
  }
  return negative ? -exponent : exponent;
}

// significant * 10^power; too large overflows, too small is 0.
double DecimalValue(const std::string& significant, long power) {
  const long first_power = power + static_cast<long>(significant.size()) - 1;
  if (first_power > 400) RaiseFailure(kOverflow);
  if (first_power < -400) return 0;
  const std::string plain = significant + "e" + std::to_string(power);
  // strtod rounds as exactly as from_chars does, in the C locale a run never
  // leaves; from_chars would make the program start with the maths library
  // for its rounding mode.
  errno = 0;
  const double value = std::strtod(plain.c_str(), nullptr);
  if (errno == ERANGE && (value == 0 || std::isinf(value))) {
    if (first_power > 0) RaiseFailure(kOverflow);
    return 0;
  }
  return value;
}

double ReadDecimal(std::string_view text) {
  std::size_t at = 0;
  const bool negative = ReadSign(text, at);
  const DecimalDigits digits = ReadDecimalDigits(text, at);
  if (!digits.any_digit) return 0;
  const long exponent = ReadExponent(text, at);
  if (digits.significant.empty()) return 0;
  const double value = DecimalValue(digits.significant, exponent - digits.fraction_digits);
  return negative ? -value : value;
}

// A whole number of up to 15 digits is exact in a double as it is read
// digit by digit; false for any other text.
bool ReadExactWhole(std::string_view digits, double& whole) {
  constexpr std::size_t kExactWholeDigits = 15;
  if (digits.empty() || digits.size() > kExactWholeDigits ||
      !std::all_of(digits.begin(), digits.end(), IsDigit)) {
    return false;
  }
  whole = 0;
  for (const char c : digits) whole = whole * 10 + (c - '0');
  return true;
}

}  // namespace

std::string NumberText(double value) {
  if (!std::isfinite(value)) RaiseFailure(kOverflow);
  if (value == 0) return " 0";
  // Whole numbers of up to seven digits, the counters' usual values, need
  // no decimal expansion.
  if (std::fabs(value) < 1e7 && value == std::trunc(value)) {
    char text[16];
    text[0] = value < 0 ? '-' : ' ';
    const auto whole = static_cast<unsigned long>(std::fabs(value));
    const char* const end = std::to_chars(text + 1, text + sizeof text, whole).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
  }
  std::string text(1, value < 0 ? '-' : ' ');
  std::string digits;
  int first_power = 0;
  SevenDigits(std::fabs(value), digits, first_power);
  const int count = static_cast<int>(digits.size());
  const int last_power = first_power - (count - 1);
  const int whole_digits = count + last_power;
  if (last_power >= -7 && last_power <= 7 && whole_digits <= 7) {
    if (whole_digits >= 1) {
      if (last_power >= 0) {
        text += digits;
        text.append(static_cast<std::size_t>(last_power), '0');
      } else {
        text.append(digits, 0, static_cast<std::size_t>(whole_digits));
        text += '.';
        text.append(digits, static_cast<std::size_t>(whole_digits));
      }
    } else {
      text += '.';
      text.append(static_cast<std::size_t>(-whole_digits), '0');
      text += digits;
    }
    return text;
  }
  text += digits[0];
  if (count > 1) {
    text += '.';
    text.append(digits, 1);
  }
  char power[16];
  std::snprintf(power, sizeof power, "E%c%02d", first_power < 0 ? '-' : '+',
                first_power < 0 ? -first_power : first_power);
  text += power;
  return text;
}

std::string PrintedNumber(int whole) { return NumberText(whole) + " "; }

double TextToNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  double whole = 0;
  // Digits to the end, a counter file's usual text, are read where they lie.
  if (ReadExactWhole(text.substr(start), whole)) return whole;
  std::string compact;
  for (const char c : text.substr(start, kNumberWindow)) {
    if (!IsBlank(c)) compact.push_back(c);
  }
  if (ReadExactWhole(compact, whole)) return whole;
  if (!compact.empty() && compact[0] == '&') {
    if (compact.size() < 2) return 0;
    const char kind = compact[1];
    if (kind == 'H' || kind == 'h') return ReadWhole(std::string_view(compact).substr(2), 16);
    if (kind == 'O' || kind == 'o') return ReadWhole(std::string_view(compact).substr(2), 8);
    if (IsDigit(kind)) return ReadWhole(std::string_view(compact).substr(1), 8);
    return 0;
  }
  return ReadDecimal(compact);
}

float StoreCounter(double value) {
  // From FLT_MAX plus half its unit in the last place on, the nearest
  // single-precision value (ties to even) is infinity.
  constexpr double kFirstTooLarge = 0x1.ffffffp127;
  if (std::isnan(value) || std::fabs(value) >= kFirstTooLarge) RaiseFailure(kOverflow);
  float stored = 0;
  if (value > static_cast<double>(FLT_MAX)) {
    stored = FLT_MAX;
  } else if (value < -static_cast<double>(FLT_MAX)) {
    stored = -FLT_MAX;
  } else {
    stored = static_cast<float>(value);
  }
  if (std::fabs(stored) < FLT_MIN) return 0.0f;
  return stored;
}

int NearestWhole(double value) {
  if (!(value > -40000.0 && value < 40000.0)) RaiseFailure(kOverflow);
  const double below = std::floor(value);
  const double fraction = value - below;
  long whole = static_cast<long>(below);
  if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
  if (whole < -32768 || whole > 32767) RaiseFailure(kOverflow);
  return static_cast<int>(whole);
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  UpperCaseInPlace(result);
  return result;
}

void UpperCaseInPlace(std::string& text) {
  // Every byte is written back, changed or not, so that the loop takes many
  // bytes at a time: each opening folds a whole host path.
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string TrimLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

Comparison CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // memcmp compares bytes as unsigned char.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order < 0) return Comparison::kLess;
  if (order > 0) return Comparison::kGreater;
  if (a.size() < b.size()) return Comparison::kLess;
  if (a.size() > b.size()) return Comparison::kGreater;
  return Comparison::kEqual;
}

std::string LeftPart(std::string_view text, long count) {
  if (count < 0) RaiseFailure(kIllegalFunctionCall);
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string RightPart(std::string_view text, long count) {
  if (count < 0) RaiseFailure(kIllegalFunctionCall);
  const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(count));
  return std::string(text.substr(text.size() - kept));
}

std::string MidPart(std::string_view text, long start, long count) {
  if (start < 1 || count < 0) RaiseFailure(kIllegalFunctionCall);
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return std::string();
  return std::string(text.substr(from, static_cast<std::size_t>(count)));
}

long FindText(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

std::string Spaces(long count) {
  if (count < 0 || static_cast<unsigned long>(count) > kTextLimit) {
    RaiseFailure(kIllegalFunctionCall);
  }
  return std::string(static_cast<std::size_t>(count), ' ');
}

void AppendText(std::string& text, std::string_view more) {
  if (more.size() > kTextLimit - std::min(text.size(), kTextLimit)) {
    RaiseFailure(kIllegalFunctionCall);
  }
  text.append(more);
}

std::string JoinText(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (const std::string_view piece : pieces) total += piece.size();
  if (total > kTextLimit) RaiseFailure(kIllegalFunctionCall);
  // Made at its whole length and filled: a header block is a dozen pieces.
  std::string result(total, '\0');
  char* at = result.data();
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  }
  return result;
}

namespace {

// The digits of the value from at on, led by zeros to at least that many
// (at most 4); room for 24 bytes. Where they end.
char* PutDecimal(char* at, std::uint64_t value, int least_digits) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto missing = least_digits - (end - digits); missing > 0; --missing) *at++ = '0';
  return std::copy(static_cast<const char*>(digits), end, at);
}

}  // namespace

void AppendDecimal(std::string& text, std::uint64_t value, int least_digits) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto missing = least_digits - (end - digits); missing > 0; --missing) text += '0';
  text.append(digits, end);
}

std::string DateTextOf(const ClockReading& reading) {
  // The clock gives no negative field; printf shows one as it always has.
  if (reading.month < 0 || reading.day < 0 || reading.year < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", reading.month, reading.day, reading.year);
    return text;
  }
  // As "%02d-%02d-%04d" prints fields that are not negative, made in place.
  char text[64];
  char* at = PutDecimal(text, static_cast<std::uint64_t>(reading.month), 2);
  *at++ = '-';
  at = PutDecimal(at, static_cast<std::uint64_t>(reading.day), 2);
  *at++ = '-';
  at = PutDecimal(at, static_cast<std::uint64_t>(reading.year), 4);
  return std::string(text, at);
}

std::string TimeTextOf(const ClockReading& reading) {
  int hour = reading.hour;
  int minute = reading.minute;
  int second = reading.second + (reading.hundredths >= 50 ? 1 : 0);
  if (second >= 60) {
    second -= 60;
    ++minute;
  }
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  // The last half second of a day shows as the start of the next.
  if (hour >= 24) hour -= 24;
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

std::string DateText(Clock& clock) { return DateTextOf(clock.Now()); }
std::string TimeText(Clock& clock) { return TimeTextOf(clock.Now()); }

}  // namespace vortane
