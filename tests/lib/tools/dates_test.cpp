/*
 * Checks the date tools: conversion between dates and day numbers, templates in both directions,
 * differences, month periods, movable feasts, free days and a stopwatch. Dates travel as day
 * numbers, with 0 standing for the empty date and for text or parts that form no date. Most tests
 * walk a table of cases and call either the C++ function directly or the function registered under
 * its upper-case name, the latter with script values. Functions that answer through their
 * arguments are called by reference and the argument vector is read afterwards. Date settings and
 * the stopwatch outlive a single call, so the order of calls matters there.
 */
#include <gtest/gtest.h>

#include "lib/tools/tools_calls.hpp"
#include "runtime/xpr/settings.hpp"
#include "tools/tools_int.hpp"
#include "tools/ytools.hpp"

namespace tools {
namespace {

using toolstest::call;
using toolstest::callByRef;
using toolstest::fatalMessage;
using toolstest::num;
using toolstest::text;
using rt::xpr::Value;

// Expected values go through the same conversion the tools use, so the fixed anchor 2451545 below
// is what ties that conversion to the real calendar.
std::int32_t ymd(int y, int m, int d) { return julianFromYmd(y, m, d); }

TEST(Dates, JulianDaysRoundTripAndKnownAnchor) {
  EXPECT_EQ(ymd(2000, 1, 1), 2451545);
  // A step of 17 days is shorter than any month, so each full month of the two centuries is
  // visited, on varying days, without trying every date.
  for (std::int32_t j = ymd(1899, 12, 25); j < ymd(2101, 1, 5); j += 17) {
    Ymd d = ymdFromJulian(j);
    EXPECT_EQ(julianFromYmd(d.year, d.month, d.day), j);
  }
  // An impossible date gives 0 and does not roll over into March. 1900 divides by 100 but not by
  // 400, so it has no 29 February; 2000 divides by 400 and has one.
  EXPECT_EQ(ymd(2023, 2, 29), 0);
  EXPECT_NE(ymd(2024, 2, 29), 0);
  EXPECT_EQ(ymd(1900, 2, 29), 0);
  EXPECT_NE(ymd(2000, 2, 29), 0);
}

// For the empty date each digit place takes the fill, a blank by default, and separators stay. A
// month name has no fixed width and leaves nothing: "zz l..l aaaa" gives 2 + 1 + 0 + 1 + 4 = 8
// blanks.
TEST(Dates, TemplatesFormatAsIndexKeysNeedThem) {
  struct Case {
    std::int32_t date;
    const char* tmpl;
    const char* fill;
    const char* expected;
  } cases[] = {
      {ymd(2024, 3, 5), "zz l..l aaaa", nullptr, "05 martie 2024"},
      {ymd(2024, 3, 5), "ZZ L..L AAAA", nullptr, "05 martie 2024"},
      {ymd(2024, 3, 5), "aaaallzz", nullptr, "20240305"},
      {ymd(2024, 12, 31), "zz.ll.aa", nullptr, "31.12.24"},
      {ymd(1999, 1, 9), "aaaa/ll", nullptr, "1999/01"},
      {0, "zz.ll.aaaa", nullptr, "  .  .    "},
      {0, "zz.ll.aaaa", "0", "00.00.0000"},
      {0, "aaaallzz", "-", "--------"},
      {0, "zz l..l aaaa", nullptr, "        "},  // no month name
      // A fill letter is never read again as a template letter.
      {0, "aaaa-ll", "a", "aaaa-aa"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> fill;
    // A null fill must stay an absent optional, because a string_view cannot be built from a null
    // pointer.
    if (c.fill) fill = c.fill;
    EXPECT_EQ(dateToText(c.date, c.tmpl, fill), c.expected) << c.tmpl << " fill " << (c.fill ? c.fill : "-");
  }
}

TEST(Dates, StandardTextFollowsTheRunsDateFormat) {
  rt::xpr::ScopedSettings keep;
  // The functions read these settings at the time of the call, so each must be set before the
  // calls that depend on it.
  rt::xpr::settings().dateFormat = "dd/mm/yyyy";
  rt::xpr::settings().century = true;
  EXPECT_EQ(call("Y_DTOC", {Value::date(ymd(2024, 3, 5))}).str(), "05/03/2024");
  EXPECT_EQ(call("Y_DTOC", {Value::date(0)}).str(), "  /  /    ");
  // The nil second argument keeps the run's own format, so only the fill changes.
  EXPECT_EQ(call("Y_DTOC", {Value::date(0), Value(), text("*")}).str(), "**/**/****");
  EXPECT_EQ(call("Y_CTOD", {text("05/03/2024")}).julian(), ymd(2024, 3, 5));
  rt::xpr::settings().century = false;
  // The epoch opens a hundred-year window, 1950 to 2049: year 49 falls in 2049 and year 50 in
  // 1950.
  rt::xpr::settings().epoch = 1950;
  EXPECT_EQ(call("Y_DTOC", {Value::date(ymd(2024, 3, 5))}).str(), "05/03/24");
  EXPECT_EQ(call("Y_CTOD", {text("05/03/49")}).julian(), ymd(2049, 3, 5));
  EXPECT_EQ(call("Y_CTOD", {text("05/03/50")}).julian(), ymd(1950, 3, 5));
}

// Text must fit its template place by place, and any mismatch gives 0 rather than an error. A
// blank may replace the leading digit of a day, not the last one. No epoch is set here, yet
// two-digit years are still expected to split at 50.
TEST(Dates, TextToDateByTemplate) {
  struct Case {
    const char* text;
    const char* tmpl;
    std::int32_t expected;
  } cases[] = {
      {"15 martie 2024", "zz l..l aaaa", ymd(2024, 3, 15)},
      {"15 MARTIE 2024", "zz l..l aaaa", ymd(2024, 3, 15)},
      {"5 martie 2024", "zz l..l aaaa", 0},  // one-digit day: shorter than the template
      {"15 martei 2024", "zz l..l aaaa", 0},  // no month name
      {"20240305", "aaaallzz", ymd(2024, 3, 5)},
      {" 5.03.24", "zz.ll.aa", ymd(2024, 3, 5)},
      {"05.03.49", "zz.ll.aa", ymd(2049, 3, 5)},
      {"05.03.50", "zz.ll.aa", ymd(1950, 3, 5)},
      {"5 .03.24", "zz.ll.aa", 0},   // last digit of the day blank
      {"05-03-24", "zz.ll.aa", 0},   // separator differs
      {"31.02.2024", "zz.ll.aaaa", 0},  // impossible date
      {"0a.03.2024", "zz.ll.aaaa", 0},
      {"05.03.2024", "zz.aaaa", 0},   // lengths differ
      {"0503", "zzll", 0},            // no year in the template
      {"2024.11.01", "aaaa.ll.zz", ymd(2024, 11, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(textToDate(c.text, c.tmpl), c.expected) << c.text << " / " << c.tmpl;
}

TEST(Dates, NamesWeekdaysAndMonthEnds) {
  // Weekdays count from Monday as 1 to Sunday as 7, which leaves 0 free for the empty date.
  EXPECT_EQ(dayOfWeek(ymd(2024, 3, 10)), 7);  // a Sunday
  EXPECT_EQ(dayOfWeek(ymd(2024, 3, 11)), 1);
  EXPECT_EQ(dayOfWeek(0), 0);
  EXPECT_EQ(call("Y_CDOW", {Value::date(ymd(2024, 3, 9))}).str(), "simbata");
  EXPECT_EQ(call("Y_CDOW", {Value::date(0)}).str(), "");
  EXPECT_EQ(call("Y_CMONTH", {Value::date(ymd(2024, 8, 1))}).str(), "august");
  EXPECT_EQ(call("X_LUNA", {num(12)}).str(), "decembrie");
  EXPECT_EQ(call("X_LUNA", {text("02")}).str(), "februarie");
  EXPECT_EQ(call("X_LUNAAN", {Value::date(ymd(2024, 5, 17))}).str(), "mai 2024");
  EXPECT_EQ(call("X_LUNAAN", {Value::date(0)}).str(), "Neinitializat !");
  EXPECT_EQ(call("Y_LDOM", {Value::date(ymd(2024, 2, 10))}).julian(), ymd(2024, 2, 29));
  EXPECT_EQ(call("Y_LDOM", {Value::date(0)}).julian(), 0);
}

// When both dates end their month the days count as none: 29 February to 31 March is one month, 0
// days. Otherwise missing days are borrowed: 20 January to 10 March is 2 months less 10 days, so 1
// month and 29 - 10 = 19 days.
TEST(Dates, CalendarDifferenceCountsMonthEndsAsWholeMonths) {
  struct Case {
    std::int32_t to, from;
    bool ok;
    int years, months, days;
  } cases[] = {
      {ymd(2024, 3, 31), ymd(2024, 2, 29), true, 0, 1, 0},
      {ymd(2024, 3, 15), ymd(2024, 3, 15), true, 0, 0, 0},
      {ymd(2025, 6, 20), ymd(2024, 3, 15), true, 1, 3, 5},
      {ymd(2024, 3, 10), ymd(2024, 1, 20), true, 0, 1, 19},  // borrows February's 29 days
      {ymd(2024, 12, 31), ymd(2024, 1, 1), true, 0, 11, 30},
      {ymd(2024, 1, 5), ymd(2023, 12, 20), true, 0, 0, 16},
      {ymd(2024, 3, 1), ymd(2024, 3, 2), false, 0, 0, 0},
      {0, ymd(2024, 3, 2), false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The three results start at 9, so the refused cases also prove that they are reset to 0.
    std::vector<Value> args = {Value::date(c.to), Value::date(c.from), num(9), num(9), num(9)};
    Value ok = callByRef("Y_DIFDATE", args);
    EXPECT_EQ(ok.logical(), c.ok);
    EXPECT_EQ(args[2].num(), c.years);
    EXPECT_EQ(args[3].num(), c.months);
    EXPECT_EQ(args[4].num(), c.days);
  }
  // Only whole months count: one year and three months make 15, and the 5 days left over are
  // dropped.
  EXPECT_EQ(call("Y_DIFMONTH", {Value::date(ymd(2025, 6, 20)), Value::date(ymd(2024, 3, 15))}).num(), 15);
  EXPECT_EQ(call("Y_DIFYEAR", {Value::date(ymd(2025, 6, 20)), Value::date(ymd(2024, 3, 15))}).num(), 1);
  EXPECT_EQ(call("Y_DIFDAY", {Value::date(ymd(2024, 3, 1)), Value::date(ymd(2024, 2, 1))}).num(), 29);
  // A reversed pair gives 0, not a negative count, and so does an empty date.
  EXPECT_EQ(call("Y_DIFDAY", {Value::date(ymd(2024, 2, 1)), Value::date(ymd(2024, 3, 1))}).num(), 0);
  EXPECT_EQ(call("Y_DIFDAY", {Value::date(ymd(2024, 2, 1)), Value::date(0)}).num(), 0);
}

// Months carry across years: 2024.05 less 17 goes back 12 to 2023.05, then 5 more to 2022.12. A
// malformed period gives empty text, while a blank one comes back unchanged.
TEST(Dates, PeriodArithmetic) {
  struct Case {
    const char* period;
    int months;
    const char* expected;
  } cases[] = {
      {"2024.11", 2, "2025.01"}, {"2024.01", -1, "2023.12"}, {"2024.12", 0, "2024.12"},
      {"2024.05", -17, "2022.12"}, {"2024.05", 24, "2026.05"}, {"2024.13", 1, ""},
      {"2024.1", 1, ""},           {"2024-05", 1, ""},          {"24.05", 1, ""},
      {"    .  ", 3, "    .  "},
  };
  for (const auto& c : cases) EXPECT_EQ(addPeriod(c.period, c.months), c.expected) << c.period;
  EXPECT_EQ(call("Y_ADDPERIOADA", {num(2024), num(1)}).str(), "");
  EXPECT_EQ(call("Y_ADDPERIOADA", {text("2024.05"), text("x")}).str(), "");

  // The earlier period comes first here, the reverse of Y_DIFDATE, and the sign is kept. The "?"
  // shows that success clears the message.
  std::vector<Value> args = {text("2023.11"), text("2024.02"), text("?")};
  EXPECT_EQ(callByRef("Y_DIFPERIOADE", args).num(), 3);
  EXPECT_EQ(args[2].str(), "");
  args = {text("2024.02"), text("2023.11"), Value()};
  EXPECT_EQ(callByRef("Y_DIFPERIOADE", args).num(), -3);
  args = {text("2024.2"), text("2023.11"), Value()};
  // 0 is also the difference of two equal periods, so the message in the third argument is what
  // marks bad input.
  EXPECT_EQ(callByRef("Y_DIFPERIOADE", args).num(), 0);
  EXPECT_EQ(args[2].str(), "Tip parametrii incorecti!");
}

TEST(Dates, OrthodoxEasterAndPentecost) {
  struct Case {
    int year;
    std::int32_t easter;
  } cases[] = {
      {2024, ymd(2024, 5, 5)},  {2023, ymd(2023, 4, 16)}, {2022, ymd(2022, 4, 24)},
      {2021, ymd(2021, 5, 2)},  {2025, ymd(2025, 4, 20)}, {2010, ymd(2010, 4, 4)},
  };
  for (const auto& c : cases) {
    MovableFeasts f = movableFeasts(c.year);
    EXPECT_EQ(f.easter, c.easter) << c.year;
    EXPECT_EQ(f.easterMonday, c.easter + 1);
    // Pentecost is the fiftieth day counting Easter itself, hence 49 days later.
    EXPECT_EQ(f.pentecost, c.easter + 49);
    EXPECT_EQ(f.pentecostMonday, c.easter + 50);
  }
  EXPECT_EQ(movableFeasts(2024).pentecost, ymd(2024, 6, 23));
  // Only the year of the first argument matters: 1 January yields the feasts of that same year,
  // written into the four arguments after it.
  std::vector<Value> args = {Value::date(ymd(2024, 1, 1)), Value(), Value(), Value(), Value()};
  EXPECT_TRUE(callByRef("D_PASTE_RUSALII", args).isNil());
  EXPECT_EQ(args[1].julian(), ymd(2024, 5, 5));
  EXPECT_EQ(args[2].julian(), ymd(2024, 5, 6));
  EXPECT_EQ(args[3].julian(), ymd(2024, 6, 23));
  EXPECT_EQ(args[4].julian(), ymd(2024, 6, 24));
}

// Despite its name this builds the list of weekday numbers that are free, not a list of dates.
Value dates(std::initializer_list<double> weekdays) {
  rt::xpr::ValueVector v;
  for (double d : weekdays) v.push_back(num(d));
  return Value::array(std::move(v));
}

Value texts(std::initializer_list<const char*> items) {
  rt::xpr::ValueVector v;
  for (const char* s : items) v.push_back(text(s));
  return Value::array(std::move(v));
}

TEST(Dates, WorkingDays) {
  Value weekend = dates({6, 7});
  // Fixed holidays are written month first, so "12.25" is 25 December. In the feast keywords 1
  // means the Sunday and 2 the Monday after it.
  Value holidays = texts({"01.01", "12.25", "PAST1", "past2", "rusa1", "rusa2"});
  struct Case {
    std::int32_t date;
    bool free;
  } cases[] = {
      {ymd(2024, 3, 9), true},    // Saturday
      {ymd(2024, 3, 11), false},  // Monday
      {ymd(2024, 1, 1), true},    {ymd(2024, 12, 25), true},  {ymd(2024, 5, 6), true},  // Easter Monday
      {ymd(2024, 6, 24), true},   // Pentecost Monday
      {ymd(2024, 5, 7), false},
  };
  // Apart from the Saturday, the free dates fall on Monday to Friday, so the weekend list cannot
  // hide a holiday that was missed.
  for (const auto& c : cases)
    EXPECT_EQ(call("Y_ZISARB", {Value::date(c.date), weekend, holidays}).logical(), c.free) << c.date;
  // Each keyword names its own feast: "past" Easter, "rusa" Pentecost.
  EXPECT_TRUE(call("Y_ZISARB", {Value::date(ymd(2024, 5, 6)), dates({}), texts({"past2"})}).logical());
  EXPECT_FALSE(call("Y_ZISARB", {Value::date(ymd(2024, 6, 24)), dates({}), texts({"past2"})}).logical());
  // This is a Sunday, but the weekday list is empty, so only the keyword can make it free.
  EXPECT_TRUE(call("Y_ZISARB", {Value::date(ymd(2024, 6, 23)), dates({}), texts({"rusa1"})}).logical());
}

// Arguments are checked in order, so each case gets the earlier ones right. An empty weekday list
// is accepted, as the last case shows by reaching the holiday check.
TEST(Dates, WorkingDayArgumentsAreFatal) {
  Value none = dates({});
  EXPECT_EQ(fatalMessage([&] { call("Y_ZISARB", {text("x"), none, none}); }),
            "parametrul data nu este data calendaristica in y_ZiSarb()");
  EXPECT_EQ(fatalMessage([&] { call("Y_ZISARB", {Value::date(0), none, none}); }),
            "parametrul data este vid in y_ZiSarb()");
  EXPECT_EQ(fatalMessage([&] { call("Y_ZISARB", {Value::date(ymd(2024, 1, 2)), num(1), none}); }),
            "parametrul aZile_Neluc nu este vector in y_ZiSarb()");
  // The stray 9 makes eight entries, so the check cannot rest on the list having exactly seven.
  EXPECT_EQ(fatalMessage([&] { call("Y_ZISARB", {Value::date(ymd(2024, 1, 2)), dates({1, 2, 3, 4, 5, 6, 7, 9}), none}); }),
            "toate zilele saptaminii sint marcate ca zile nelucr.in y_ZiSarb() !");
  EXPECT_EQ(fatalMessage([&] { call("Y_ZISARB", {Value::date(ymd(2024, 1, 2)), none, Value()}); }),
            "parametrul aZile_Sarb nu este vector in y_ZiSarb()");
}

TEST(Dates, StopwatchAndClock) {
  // Nil means that no stopwatch runs, so this must come before the "<" that starts it. The ">"
  // further down ends it and leaves that state behind again.
  EXPECT_TRUE(call("Y_TIMER", {text("?")}).isNil());
  call("Y_TIMER", {text("<")});
  Value elapsed = call("Y_TIMER", {text("?")});
  ASSERT_TRUE(elapsed.isNumber());
  EXPECT_GE(elapsed.num(), 0);
  EXPECT_LT(elapsed.num(), 5);
  call("Y_TIMER", {text(">")});
  EXPECT_TRUE(call("Y_TIMER", {Value()}).isNil());

  std::vector<Value> args = {Value(), Value()};
  EXPECT_TRUE(callByRef("Y_DATETIME", args).logical());
  EXPECT_EQ(args[0].julian(), today());
  // The length is asserted first because the next line indexes into the text.
  ASSERT_EQ(args[1].str().size(), 8u);
  EXPECT_EQ(args[1].str()[2], ':');
}

}  // namespace
}  // namespace tools
