/*
 * Pins the exact results of converting numbers to and from text, narrowing them to counters and
 * whole numbers, cutting and comparing texts, and formatting dates and times. Tests mostly walk a
 * table of inputs and expected results, and stream the input so a failing row can be identified.
 * Where an operation must be refused, it is passed as a callable to RaisedCode and the resulting
 * code is compared. Tests share no state, so their order does not matter.
 */
#include "textio/values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/failure.h"
#include "support/fixed_clock.h"
#include "support/raised_code.h"

namespace vortane {
namespace {

using testing::RaisedCode;

// At most seven significant digits are kept, a non-negative value gets a blank where the minus
// would stand, and a zero before the point is dropped. The exponent form appears once plain digits
// need more than seven places: .1234567 fits, but 0.01234567 would take eight decimals and becomes
// 1.234567E-02.
TEST(NumberTextTest, FormsOfValues) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0"},
      {-0.0, " 0"},
      {1, " 1"},
      {5, " 5"},
      {42, " 42"},
      {999, " 999"},
      {-1, "-1"},
      {-4, "-4"},
      {1234567, " 1234567"},
      {1000000, " 1000000"},
      {13.5, " 13.5"},
      {0.5, " .5"},
      {-0.25, "-.25"},
      {0.05, " .05"},
      {10000000, " 1E+07"},
      {-10000000, "-1E+07"},
      {12345678, " 1.234568E+07"},
      {0.0000001, " .0000001"},
      {0.00000015, " 1.5E-07"},
      {0.00000012, " 1.2E-07"},
      {0.1234567, " .1234567"},
      {0.01234567, " 1.234567E-02"},
      {2.0 / 3.0, " .6666667"},
      {123.4567891, " 123.4568"},
      {1.5e300, " 1.5E+300"},
      {1e-300, " 1E-300"},
      // Half a unit of the seventh digit goes up, with carries.
      {1234567.5, " 1234568"},
      {1234568.5, " 1234569"},
      {9999999.5, " 1E+07"},
      {99999995, " 1E+08"},
      // Decided by the exact decimal value of the double, not its shortest form.
      {1.0000005, " 1.000001"},  // 1.000000500000000069...
      {1.0000015, " 1.000001"},  // 1.000001499999999987...
      {1.0000025, " 1.000002"},  // 1.000002499999999905...
      // A counter holding 0.1 in single precision.
      {static_cast<double>(0.1f), " .1"},
      {static_cast<double>(3.5f), " 3.5"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(NumberText(each.value), each.text) << each.value;
  }
  // The nearest double below the tie must round down, so rounding cannot work from a value already
  // shortened to fewer digits.
  EXPECT_EQ(NumberText(std::nextafter(1234567.5, 0.0)), " 1234567");
}

TEST(NumberTextTest, PrintedNumberAddsOneSpace) {
  EXPECT_EQ(PrintedNumber(53), " 53 ");
  EXPECT_EQ(PrintedNumber(-7), "-7 ");
  EXPECT_EQ(PrintedNumber(0), " 0 ");
}

// Reading takes the longest usable start of the text, skipping blanks even between digits, and
// yields 0 when no number can be formed. An exponent mark without digits is ignored, so "1E+" is
// 1.
TEST(TextToNumberTest, ReadsNumbersFromTexts) {
  struct Case {
    std::string text;
    double value;
  };
  // For the 128-character limit, "1" plus 126 blanks puts the "2" at position 128, giving 12; one
  // more blank pushes it out, giving 1. In "&18" the 8 is no octal digit, so reading stops after
  // 1. 9007199254740993 lies midway between two doubles and goes to the even one.
  const Case cases[] = {
      {" 5", 5},
      {"", 0},
      {"5x", 5},
      {" - 3", -3},
      {"12abc", 12},
      {"2.5", 2.5},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D2", 100},
      {"1d-2", 0.01},
      {"-7", -7},
      {"+4", 4},
      {"x9", 0},
      {"-", 0},
      {".", 0},
      {"+-3", 0},
      {" 1 2", 12},
      {"\t\r\n7\r\n", 7},
      {"1.2.3", 1.2},
      {".5", 0.5},
      {"007", 7},
      {"1E", 1},
      {"1E+", 1},
      {"1Ex5", 1},
      {"E5", 0},
      {"2.5E-1", 0.25},
      {"0.1", 0.1},
      {"0.30000000000000004", 0.30000000000000004},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      // Whole numbers at the end of exactness, digit by digit and rounded.
      {"999999999999999", 999999999999999.0},
      {"9007199254740993", 9007199254740992.0},
      {"0E999999999999999999", 0},
      {"1e-400", 0},
      {"1e-330", 0},
      {"4e-320", 4e-320},
      {"1e-" + std::string(120, '9'), 0},
      // Hexadecimal and octal whole numbers.
      {"&H1F", 31},
      {"&hff", 255},
      {" & H 10", 16},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&H", 0},
      {"&", 0},
      {"&X1", 0},
      {"-&H10", 0},
      // Only 128 characters are read, counted after the leading blanks.
      {std::string(300, ' ') + "7", 7},
      {"1" + std::string(127, ' ') + "2", 1},
      {"1" + std::string(126, ' ') + "2", 12},
      {std::string(127, '0') + "1", 1},
      {std::string(128, '0') + "1", 0},
  };
  for (const Case& each : cases) {
    // Exact equality is intended, since a tolerance would hide a result that is off in the last
    // bit. It does not tell 0 from -0.
    EXPECT_EQ(TextToNumber(each.text), each.value) << '"' << each.text << '"';
  }
  EXPECT_EQ(TextToNumber(NumberText(5)), 5);
}

// Too large a magnitude raises an error, whereas one too small, such as 1e-400 in the table above,
// quietly becomes 0.
TEST(TextToNumberTest, BeyondDoubleRangeIsOverflow) {
  // The element type is spelled out because literals and built strings are mixed, and a bare
  // braced list could not deduce one type.
  for (const std::string& text : std::initializer_list<std::string>{"1e309", "-1e309", "1.8e308",
                                                                    std::string(100, '9') + "e300",
                                                                    "1e" + std::string(120, '9')}) {
    EXPECT_EQ(RaisedCode([&] { TextToNumber(text); }), kOverflow) << text;
  }
  EXPECT_EQ(TextToNumber("1.7976931348623157e308"), DBL_MAX);
}

TEST(TextToNumberTest, AnyByteIsReadWithoutHarm) {
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int first = 0; first < 256; ++first) {
    for (const char* rest : {"", "5", "e9", "&H", ".1e-2"}) {
      // Building from a count and a character keeps the zero byte as a real first character
      // instead of an empty text.
      std::string text(1, static_cast<char>(first));
      text += rest;
      const double value = TextToNumber(text);
      EXPECT_TRUE(std::isfinite(value)) << first;
    }
  }
}

TEST(StoreCounterTest, NearestSinglePrecisionValue) {
  EXPECT_EQ(StoreCounter(2.5), 2.5f);
  EXPECT_EQ(StoreCounter(-4), -4.0f);
  EXPECT_EQ(StoreCounter(16777217), 16777216.0f);  // ties to even
  EXPECT_EQ(StoreCounter(16777219), 16777220.0f);
  EXPECT_EQ(StoreCounter(static_cast<double>(FLT_MAX)), FLT_MAX);
  // 0x1.ffffffp127 is midway between FLT_MAX and 2^128. Anything below it rounds back to FLT_MAX,
  // while the midpoint itself overflows, as the loop below checks.
  EXPECT_EQ(StoreCounter(std::nextafter(0x1.ffffffp127, 0.0)), FLT_MAX);
  EXPECT_EQ(StoreCounter(-std::nextafter(0x1.ffffffp127, 0.0)), -FLT_MAX);
  EXPECT_EQ(StoreCounter(static_cast<double>(FLT_MIN)), FLT_MIN);
  // A float could hold 1e-39 as a subnormal, but values this far below FLT_MIN are expected to
  // become zero.
  EXPECT_EQ(StoreCounter(1e-39), 0.0f);
  EXPECT_EQ(StoreCounter(-1e-39), 0.0f);
  for (const double too_large :
       {0x1.ffffffp127, -0x1.ffffffp127, 1e39, DBL_MAX, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(RaisedCode([&] { StoreCounter(too_large); }), kOverflow) << too_large;
  }
}

TEST(NearestWholeTest, TiesGoToEven) {
  struct Case {
    double value;
    int whole;
  };
  // The range applies to the rounded result: -32768.5 ties to the even -32768 and is accepted,
  // while 32767.5 ties to 32768 and overflows. 0.49999999999999994 catches rounding done by adding
  // 0.5 and taking the floor, because that sum becomes 1 in double arithmetic.
  const Case cases[] = {{24, 24},  {25, 25},         {24.5, 24},       {2.5, 2},
                        {3.5, 4},  {-2.5, -2},       {-3.5, -4},       {0.49999999999999994, 0},
                        {-0.4, 0}, {32767.4, 32767}, {-32768, -32768}, {-32768.5, -32768},
                        {1.5, 2},  {24.500001, 25}};
  for (const Case& each : cases) EXPECT_EQ(NearestWhole(each.value), each.whole) << each.value;
  for (const double outside :
       {32767.5, 32768.0, -32768.6, -32769.0, 1e300, -1e300,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(RaisedCode([&] { NearestWhole(outside); }), kOverflow) << outside;
  }
}

TEST(TextFormsTest, UpperCaseAndTrimmingTouchOnlyTheirBytes) {
  EXPECT_EQ(UpperCase("Data"), "DATA");
  // The characters {, ` and @ border the letter ranges, and the two high bytes must pass through
  // unchanged.
  EXPECT_EQ(UpperCase("az{`@\xE4\xC8 1"), "AZ{`@\xE4\xC8 1");
  // Trimming removes blanks only, so a tab stops it.
  EXPECT_EQ(TrimLeft("  \tA B  "), "\tA B  ");
  EXPECT_EQ(TrimRight("  A B\t"), "  A B\t");
  EXPECT_EQ(TrimRight("  A B  "), "  A B");
  EXPECT_EQ(TrimLeft("   "), "");
  EXPECT_EQ(TrimRight("   "), "");
}

// Bytes compare as unsigned, so \xC8 sorts after Z; signed chars would reverse that. A text that
// is the start of another is less. The rows with a zero byte pass their length, as a plain literal
// would end at "A" and compare equal.
TEST(TextFormsTest, CompareTextIsByteOrder) {
  struct Case {
    std::string a;
    std::string b;
    Comparison order;
  };
  const Case cases[] = {
      {"ABC", "ABCD", Comparison::kLess},
      {"B", "ABCD", Comparison::kGreater},
      {"\xC8", "Z", Comparison::kGreater},
      {"a", "Z", Comparison::kGreater},
      {"abc", "ABC", Comparison::kGreater},
      {"", "", Comparison::kEqual},
      {"", "\x01", Comparison::kLess},
      {" ", " A", Comparison::kLess},
      {"!", " ", Comparison::kGreater},
      {"\x1F", " ", Comparison::kLess},
      {std::string("A\0B", 3), std::string("A\0C", 3), Comparison::kLess},
      {"DATA", "DATA", Comparison::kEqual},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(CompareText(each.a, each.b), each.order) << each.a << " vs " << each.b;
  }
  EXPECT_TRUE(SameText("LASTDATA", "LASTDATA"));
  EXPECT_FALSE(SameText("lastdata", "LASTDATA"));
}

// Positions count from 1, and a count reaching past the end is cut to what is there. FindText
// returns 0 for no match; an empty pattern is found at 1 unless the searched text is empty too.
TEST(TextFormsTest, PiecesOfTexts) {
  EXPECT_EQ(LeftPart("ABCDE", 2), "AB");
  EXPECT_EQ(LeftPart("ABC", 9), "ABC");
  EXPECT_EQ(LeftPart("ABC", 0), "");
  EXPECT_EQ(RightPart("ABCDE", 2), "DE");
  EXPECT_EQ(RightPart("ABC", 9), "ABC");
  EXPECT_EQ(RightPart("ABC", 0), "");
  EXPECT_EQ(MidPart("ABCDE", 2, 3), "BCD");
  EXPECT_EQ(MidPart("ABCDE", 4, 10), "DE");
  EXPECT_EQ(MidPart("ABC", 5, 1), "");
  EXPECT_EQ(MidPart("ABC", 4, 1), "");
  EXPECT_EQ(MidPart("ABC", 1, 0), "");
  EXPECT_EQ(FindText("ABAB", "BA"), 2);
  EXPECT_EQ(FindText("ABC", " "), 0);
  EXPECT_EQ(FindText("ABC", "ABCD"), 0);
  EXPECT_EQ(FindText("ABC", ""), 1);
  EXPECT_EQ(FindText("", ""), 0);
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(Spaces(3), "   ");
}

TEST(TextFormsTest, NegativeCountsAndStartsBelowOneAreIllegal) {
  // Wrapping in std::function gives the differing lambdas one type for the array. MidPart("", 0,
  // 1) shows that the start is checked even when there is nothing to cut.
  const std::function<void()> illegal[] = {
      [] { LeftPart("ABC", -1); }, [] { RightPart("ABC", -1); },  [] { MidPart("ABC", 0, 1); },
      [] { MidPart("", 0, 1); },   [] { MidPart("ABC", -5, 1); }, [] { MidPart("ABC", 1, -1); },
      [] { Spaces(-1); },          [] { Spaces(32768); },
  };
  for (const auto& operation : illegal) {
    EXPECT_EQ(RaisedCode(operation), kIllegalFunctionCall);
  }
}

TEST(TextFormsTest, JoinedTextsStopAtTheTextLimit) {
  std::string text(32766, 'x');
  AppendText(text, "y");
  EXPECT_EQ(text.size(), 32767u);
  EXPECT_EQ(RaisedCode([&] { AppendText(text, "z"); }), kIllegalFunctionCall);
  EXPECT_EQ(text.size(), 32767u);  // no partial result
  // The limit applies to the resulting length, so adding nothing to a full text must still
  // succeed.
  AppendText(text, "");
  const std::string half(16384, 'h');
  // Two halves of 16384 make 32768, one more than the limit.
  EXPECT_EQ(RaisedCode([&] { JoinText({half, half}); }), kIllegalFunctionCall);
  EXPECT_EQ(JoinText({"ZELT", "DATA", ".MSG"}), "ZELTDATA.MSG");
}

// Fifty hundredths or more round the time up a second, carrying through minutes and hours:
// 12:59:59.99 becomes 13:00:00. The date is not carried along, so the last half second of
// 12-31-1999 shows 00:00:00 with the old date.
TEST(ClockTextTest, DateAndRoundedTime) {
  struct Case {
    ClockReading reading;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {{1994, 3, 7, 9, 5, 3, 49}, "03-07-1994", "09:05:03"},
      {{1994, 3, 7, 9, 5, 3, 50}, "03-07-1994", "09:05:04"},
      {{2001, 12, 31, 12, 0, 59, 50}, "12-31-2001", "12:01:00"},
      {{2001, 12, 31, 12, 59, 59, 99}, "12-31-2001", "13:00:00"},
      {{2023, 1, 1, 0, 0, 0, 0}, "01-01-2023", "00:00:00"},
      // The last half second of a day wraps to midnight.
      {{1999, 12, 31, 23, 59, 59, 50}, "12-31-1999", "00:00:00"},
      // A field wider than its place keeps all its digits.
      {{10000, 1, 2, 3, 4, 5, 0}, "01-02-10000", "03:04:05"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(DateTextOf(each.reading), each.date);
    EXPECT_EQ(TimeTextOf(each.reading), each.time);
  }
  // The same rules must hold when the reading comes from a clock: 75 hundredths turn 12:05:00 into
  // 12:05:01.
  testing::FixedClock clock({1994, 3, 14, 12, 5, 0, 75});
  EXPECT_EQ(DateText(clock), "03-14-1994");
  EXPECT_EQ(TimeText(clock), "12:05:01");
}

}  // namespace
}  // namespace vortane
