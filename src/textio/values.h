#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/clock.h"

namespace vortane {

// The end of every line of a text file and of a composed text.
inline constexpr std::string_view kLineEnd = "\r\n";

// Sign place (space or "-") and at most 7 significant digits: 5 -> " 5".
std::string NumberText(double value);
// NumberText of a whole number followed by one space.
std::string PrintedNumber(int whole);
// Reads a number from the start of a text; raises 6 beyond double range.
double TextToNumber(std::string_view text);
// Stores a value in a single-precision counter: nearest, ties to even;
// raises 6 when too large, gives 0 when too small.
float StoreCounter(double value);
// Nearest whole number, ties to even; raises 6 outside -32768..32767.
int NearestWhole(double value);

std::string UpperCase(std::string_view text);
void UpperCaseInPlace(std::string& text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

enum class Comparison { kLess, kEqual, kGreater };
// Byte by byte as unsigned values; the shorter text is less on a tie.
Comparison CompareText(std::string_view a, std::string_view b);
// Equal bytes: what CompareText calls kEqual, without the order.
inline bool SameText(std::string_view a, std::string_view b) { return a == b; }

// Pieces of texts; a negative count or a start below 1 raises 5.
std::string LeftPart(std::string_view text, long count);
std::string RightPart(std::string_view text, long count);
std::string MidPart(std::string_view text, long start, long count);
// 1-based position of the first occurrence, or 0.
long FindText(std::string_view text, std::string_view pattern);
std::string Spaces(long count);

// Appends to a text; a result longer than kTextLimit raises 5.
void AppendText(std::string& text, std::string_view more);
// Joins texts; a result longer than kTextLimit raises 5.
std::string JoinText(std::initializer_list<std::string_view> pieces);
// Appends the decimal digits of the value, with zeros before it up to the
// least number of digits.
void AppendDecimal(std::string& text, std::uint64_t value, int least_digits = 1);

// "MM-DD-YYYY" and "HH:MM:SS" of one clock reading; the hundredths round
// the seconds, with their carries.
std::string DateTextOf(const ClockReading& reading);
std::string TimeTextOf(const ClockReading& reading);
// Read the clock and give the date text or the time text of that moment.
std::string DateText(Clock& clock);
std::string TimeText(Clock& clock);

}  // namespace vortane
