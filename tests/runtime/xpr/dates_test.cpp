/*
 * Checks the calendar arithmetic directly, and the language's date functions by name through call.
 * Dates travel as day numbers: D builds one from year, month and day, and results are compared as
 * day numbers, text or parts. The text test first sets the shared date format, century and epoch
 * its answers depend on. The clock test swaps in a fixed time source and then puts the old one
 * back.
 */
#include "runtime/xpr/dates.hpp"

#include <gtest/gtest.h>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

Value D(int y, int m, int d) { return Value::date(julianFromCivil(y, m, d)); }

TEST(Dates, CivilAndDayNumbersRoundTrip) {
  EXPECT_EQ(julianFromCivil(2000, 1, 1), 2451545);
  // Starts at the day before the first one tested, so every day number must be exactly one above
  // the last; a gap or overlap at a month or year end breaks the chain.
  std::int32_t previous = julianFromCivil(1899, 12, 31);
  for (int y = 1900; y <= 2100; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= daysInMonth(y, m); ++d) {
        std::int32_t j = julianFromCivil(y, m, d);
        ASSERT_EQ(j, previous + 1) << y << '-' << m << '-' << d;
        CivilDate c = civilFromJulian(j);
        ASSERT_TRUE(c.year == y && c.month == m && c.day == d) << j;
        previous = j;
      }
    }
  }
  EXPECT_EQ(julianFromCivil(2023, 2, 29), kEmptyDate);
  EXPECT_EQ(julianFromCivil(2024, 13, 1), kEmptyDate);
}

TEST(Dates, SortableTexts) {
  EXPECT_EQ(call("DTOS", {Value::date(kEmptyDate)}).str(), "        ");
  EXPECT_EQ(call("DTOS", {D(2024, 2, 29)}).str(), "20240229");
  EXPECT_EQ(call("STOD", {C("20240229")}).julian(), julianFromCivil(2024, 2, 29));
  // Unusable text yields the empty date, not an error: a day February 2024 lacks, no text, blanks,
  // seven characters, or eight that are not all digits.
  for (const char* bad : {"20240230", "", "        ", "2024022", "2024-2-1"}) {
    EXPECT_EQ(call("STOD", {C(bad)}).julian(), kEmptyDate) << bad;
  }
}

TEST(Dates, TextsUnderSetDateEpochAndCentury) {
  ScopedSettings keep;
  settings().dateFormat = "dd/mm/yyyy";
  settings().century = true;
  // The epoch opens the hundred years that two-digit years fall into: 50 becomes 1950, while 49
  // becomes 2049.
  settings().epoch = 1950;
  struct Case {
    const char* text;
    int y, m, d;  // 0 for the empty date
  } cases[] = {
      {"05/03/2024", 2024, 3, 5}, {"05/03/24", 2024, 3, 5}, {"5.3.49", 2049, 3, 5},
      {"05/03/50", 1950, 3, 5},   {"31/02/2024", 0, 0, 0},  {"  /  /    ", 0, 0, 0},
      {"", 0, 0, 0},              {"1/2/3/4", 0, 0, 0},     {"29/02/2000", 2000, 2, 29},
  };
  for (const Case& c : cases) {
    std::int32_t expected = c.y ? julianFromCivil(c.y, c.m, c.d) : kEmptyDate;
    EXPECT_EQ(call("CTOD", {C(c.text)}).julian(), expected) << c.text;
  }
  EXPECT_EQ(call("DTOC", {D(2024, 3, 5)}).str(), "05/03/2024");
  EXPECT_EQ(call("DTOC", {Value::date(kEmptyDate)}).str(), "  /  /    ");
  settings().century = false;
  EXPECT_EQ(call("DTOC", {D(2024, 3, 5)}).str(), "05/03/24");
  settings().dateFormat = "yyyy.mm.dd";
  settings().century = true;
  EXPECT_EQ(call("DTOC", {D(2024, 3, 5)}).str(), "2024.03.05");
  EXPECT_EQ(call("CTOD", {C("2024.03.05")}).julian(), julianFromCivil(2024, 3, 5));
  EXPECT_EQ(call("DTOC", {Value::date(kEmptyDate)}).str(), "    .  .  ");
}

TEST(Dates, PartsAndNames) {
  Value d = D(2000, 1, 1);
  EXPECT_EQ(call("DAY", {d}).num(), 1);
  EXPECT_EQ(call("MONTH", {D(2024, 3, 5)}).num(), 3);
  EXPECT_EQ(call("YEAR", {d}).num(), 2000);
  EXPECT_EQ(call("DOW", {d}).num(), 7);
  EXPECT_EQ(call("DOW", {D(2024, 3, 3)}).num(), 1);
  EXPECT_EQ(call("CDOW", {d}).str(), "Sambata");
  EXPECT_EQ(call("CMONTH", {D(2024, 3, 5)}).str(), "Martie");
  Value empty = Value::date(kEmptyDate);
  EXPECT_EQ(call("DAY", {empty}).num(), 0);
  EXPECT_EQ(call("DOW", {empty}).num(), 0);
  EXPECT_EQ(call("CMONTH", {empty}).str(), "");
  // When the target month is shorter, the day drops to that month's last one. Thirteen months back
  // from 31 March 2024 also crosses a year end and gives 28 February 2023.
  EXPECT_EQ(call("ADDMONTH", {D(2024, 1, 31), N(1)}).julian(), julianFromCivil(2024, 2, 29));
  EXPECT_EQ(call("ADDMONTH", {D(2024, 3, 31), N(-13)}).julian(), julianFromCivil(2023, 2, 28));
  EXPECT_THROW(call("DAY", {C("01/01/2000")}), Error);
}

LocalTime fixedClock() { return {julianFromCivil(2024, 3, 5), 13 * 3600 + 4 * 60 + 5.678}; }

TEST(Dates, ClockFunctionsReadTheHook) {
  LocalTimeFn previous = setLocalTimeHook(fixedClock);
  EXPECT_EQ(call("DATE").julian(), julianFromCivil(2024, 3, 5));
  EXPECT_EQ(call("TIME").str(), "13:04:05");
  Value s = call("SECONDS");
  // The fixed clock stands at 46800 + 240 + 5.678 = 47045.678 seconds. The third decimal is cut
  // off; rounding would give 47045.68.
  EXPECT_DOUBLE_EQ(s.num(), 47045.67);
  EXPECT_EQ(s.decimals(), 2);
  setLocalTimeHook(previous);
  EXPECT_EQ(call("TIME").str().size(), 8u);
  EXPECT_NE(call("DATE").julian(), kEmptyDate);
}

}  // namespace
}  // namespace rt::xpr
