/*
 * Pins the conversions between the text of table fields and the values a program works with, in
 * both directions. Day numbers come first, since the date field tests expect the same numbers from
 * text such as 20000101. Number fields are then parsed, formatted to a fixed width, and finally
 * sent through both steps with random amounts. Invalid or blank input must give zero, and a number
 * too wide for its field must be refused.
 */
#include "runtime/dbf/codec.hpp"
#include "runtime/xpr/dates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace rt::dbf {
namespace {

TEST(DbfCodec, JulianDaysRoundTripAndKnownDays) {
  struct Case { int y, m, d; int32_t jd; } cases[] = {
      {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {2024, 2, 29, 2460370}, {1900, 3, 1, 2415080},
      {9999, 12, 31, 5373484}, {1, 1, 1, 1721426}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(rt::xpr::julianFromCivil(c.y, c.m, c.d), c.jd);
    rt::xpr::CivilDate back = rt::xpr::civilFromJulian(c.jd);
    EXPECT_EQ(back.year, c.y);
    EXPECT_EQ(back.month, c.m);
    EXPECT_EQ(back.day, c.d);
  }
  // Zero stands for no date, so an impossible day gives the same value as a blank field does
  // below.
  EXPECT_EQ(rt::xpr::julianFromCivil(2023, 2, 29), 0);
  EXPECT_EQ(rt::xpr::julianFromCivil(2024, 13, 1), 0);
}

TEST(DbfCodec, DateFieldText) {
  EXPECT_EQ(ParseDbfDate("20000101"), 2451545);
  EXPECT_EQ(ParseDbfDate("        "), 0);
  EXPECT_EQ(ParseDbfDate("2000 101"), 0);
  EXPECT_EQ(ParseDbfDate("20230229"), 0);
  char out[8];
  FormatDbfDate(2451545, out);
  EXPECT_EQ(std::string(out, 8), "20000101");
  FormatDbfDate(0, out);
  EXPECT_EQ(std::string(out, 8), "        ");
}

TEST(DbfCodec, NumberFieldParse) {
  struct Case { const char* text; double value; } cases[] = {
      {"      -19987.66", -19987.66}, {"   12", 12}, {"", 0}, {"     ", 0}, {"*****", 0},
      {"  0.5", 0.5}, {"-0.25", -0.25}, {"123456789012.34", 123456789012.34}, {" 1e5", 1}};
  // The comparison is exact: parsing must give the very double the compiler gives for the literal.
  // In " 1e5" reading stops at the letter, which leaves 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDbfNumber(c.text), c.value);
  }
}

TEST(DbfCodec, NumberFieldFormatRoundsHalfAwayOnDecimalDigits) {
  // The double nearest 2.675 lies just below it, so rounding the binary value would give 2.67; the
  // expected 2.68 follows the decimal digits. A value that rounds to zero, such as -0.001, loses
  // its sign.
  struct Case { double v; int w, d; const char* text; } cases[] = {
      {2.675, 6, 2, "  2.68"}, {-2.675, 6, 2, " -2.68"}, {0.5, 3, 0, "  1"}, {-0.5, 3, 0, " -1"},
      {1.005, 5, 2, " 1.01"}, {-19987.66, 15, 2, "      -19987.66"}, {0, 5, 2, " 0.00"},
      {-0.001, 5, 2, " 0.00"}, {99.995, 6, 2, "100.00"}, {123, 3, 0, "123"}, {0.05, 4, 1, " 0.1"},
      {1234567.891, 12, 3, " 1234567.891"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v));
    char out[64];
    ASSERT_TRUE(FormatDbfNumber(c.v, c.w, c.d, out));
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.w)), c.text);
  }
  char out[64];
  EXPECT_FALSE(FormatDbfNumber(1000, 3, 0, out));    // does not fit
  EXPECT_FALSE(FormatDbfNumber(-100, 3, 0, out));    // the sign needs a place
  EXPECT_FALSE(FormatDbfNumber(99.995, 5, 2, out));  // rounding carries past the width
}

// Amounts as typed or stored (up to 15 digits) come back digit for digit,
// and so do their neighbouring doubles, which take the rounding path: both
// ways of formatting agree on every value a field can hold.
TEST(DbfCodec, NumberFieldFormatGivesBackStoredAmounts) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const int dec = static_cast<int>(rng() % 7);
    const int digits = 1 + static_cast<int>(rng() % 15);
    uint64_t m = rng() % 1'000'000'000'000'000ull;
    // Each division drops a digit: with digits at 3, twelve divisions leave a number below 1000.
    for (int k = digits; k < 15; ++k) m /= 10;
    std::string text = std::to_string(m);
    if (dec > 0) {
      // Zeros make room for a digit before the point: 5 with three decimals becomes 0005, then
      // 0.005.
      if (text.size() <= static_cast<size_t>(dec)) text.insert(0, static_cast<size_t>(dec) + 1 - text.size(), '0');
      text.insert(text.size() - static_cast<size_t>(dec), ".");
    }
    // Zero gets no minus, because the formatter writes none.
    if (m != 0 && rng() % 2) text.insert(0, "-");
    SCOPED_TRACE(text);
    const double v = ParseDbfNumber(text);
    const std::string want = std::string(20 - text.size(), ' ') + text;
    for (double near : {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)}) {
      char out[20];
      ASSERT_TRUE(FormatDbfNumber(near, 20, dec, out));
      ASSERT_EQ(std::string(out, 20), want);
    }
  }
}

}  // namespace
}  // namespace rt::dbf
