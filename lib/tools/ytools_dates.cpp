// Module YTOOLS: dates and periods.
#include "runtime/xpr/text.hpp"
#include "tools/ytools.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/term/cp852.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/netlib.hpp"
#include "tools/oscmd.hpp"
#include "tools/tools_int.hpp"
#include "tools/webget.hpp"
#include "tools/xmldoc.hpp"
#include "tools/xtools.hpp"
#include "tools/yfileman.hpp"
#include "ui/ymes.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// ================================================================ dates

namespace {
// Keep these in lower case: textToDate lowers the input before comparing it with them. No name
// begins another, so its first match is the right one.
constexpr const char* kMonthNames[] = {"ianuarie", "februarie", "martie",     "aprilie",   "mai",       "iunie",
                                       "iulie",    "august",    "septembrie", "octombrie", "noiembrie", "decembrie"};
constexpr const char* kWeekdayNames[] = {"luni", "marti", "miercuri", "joi", "vineri", "simbata", "duminica"};
}  // namespace

std::string monthName(int month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }
std::string weekdayName(int weekday) { return weekday >= 1 && weekday <= 7 ? kWeekdayNames[weekday - 1] : ""; }

// A day number divisible by 7 gives 1, so results run from 1 to 7, the range weekdayName takes. A
// missing date gives 0, which weekdayName turns into an empty text.
int dayOfWeek(std::int32_t julianDay) {
  if (julianDay <= 0) return 0;
  return static_cast<int>(julianDay % 7) + 1;
}

std::int32_t lastDayOfMonth(std::int32_t julianDay) {
  if (julianDay <= 0) return 0;
  Ymd d = ymdFromJulian(julianDay);
  return julianFromYmd(d.year, d.month, daysInMonth(d.year, d.month));
}

// Day 0 stands for an empty date: its eight digit places are taken from `fill`, repeated and cut
// to size, or from blanks. With fill "_" the template "zz.ll.aaaa" gives "__.__.____", while
// "l..l" gives nothing.
std::string dateToText(std::int32_t julianDay, std::string_view tmpl, std::optional<std::string_view> fill) {
  std::string digits;
  if (julianDay != 0) {
    digits = yyyymmdd(julianDay);
  } else if (fill && !fill->empty()) {
    while (digits.size() < 8) digits += *fill;
    digits.resize(8);
  } else {
    digits = std::string(8, ' ');
  }
  if (tmpl.empty()) return standardDateText(julianDay, digits);
  std::string name = julianDay != 0 ? monthName(ymdFromJulian(julianDay).month) : std::string();
  // One left-to-right pass with the tokens in their order of precedence, so a
  // fill character or a month name is never read again as a template letter.
  std::string t = lowerAscii(tmpl);
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    std::string_view rest = std::string_view(t).substr(i);
    // "aaaa" has to be tried before "aa", or the year 2024 would print as "2424".
    if (rest.starts_with("aaaa")) out += digits.substr(0, 4), i += 4;
    else if (rest.starts_with("aa")) out += digits.substr(2, 2), i += 2;
    else if (rest.starts_with("l..l")) out += name, i += 4;
    else if (rest.starts_with("ll")) out += digits.substr(4, 2), i += 2;
    else if (rest.starts_with("zz")) out += digits.substr(6, 2), i += 2;
    else out += t[i], i += 1;
  }
  return out;
}

// Reads a date laid out as in dateToText and returns 0 when the text does not fit the template.
std::int32_t textToDate(std::string_view textIn, std::string_view tmpl) {
  if (tmpl.empty()) return standardTextToDate(textIn);
  std::string t = lowerAscii(tmpl);
  std::string text(textIn);
  // A month name varies in length, so name and token are both reduced to two characters before the
  // position-by-position comparison: "05 martie 2024" with "zz l..l aaaa" becomes "05 03 2024"
  // with "zz ll aaaa".
  std::size_t namePos = t.find("l..l");
  if (namePos != std::string::npos) {
    if (namePos > text.size()) return 0;
    std::string rest = lowerAscii(std::string_view(text).substr(namePos));
    int found = 0;
    for (int m = 1; m <= 12 && !found; ++m)
      if (rest.starts_with(kMonthNames[m - 1])) found = m;
    if (!found) return 0;
    char num[8];
    std::snprintf(num, sizeof num, "%02d", found);
    text.replace(namePos, std::string_view(kMonthNames[found - 1]).size(), num);
    t.replace(namePos, 4, "ll");
  }
  if (text.size() != t.size()) return 0;
  // Requiring all three parts also guarantees that year, month and day are not empty when back()
  // is called on them below.
  if ((t.find("aaaa") == std::string::npos && t.find("aa") == std::string::npos) || t.find("ll") == std::string::npos ||
      t.find("zz") == std::string::npos)
    return 0;
  std::string year, month, day;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    char x = text[i];
    if (c == 'a' || c == 'l' || c == 'z') {
      if (x != ' ' && !std::isdigit(static_cast<unsigned char>(x))) return 0;
      (c == 'a' ? year : c == 'l' ? month : day) += x;
    } else if (c != x) {
      return 0;
    }
  }
  // A blank may pad a number on the left, as in " 5", but not on the right.
  if (year.back() == ' ' || month.back() == ' ' || day.back() == ' ') return 0;
  auto value = [](const std::string& s) {
    int v = 0;
    for (char c : s)
      if (c != ' ') v = v * 10 + (c - '0');
    return v;
  };
  int y = value(year);
  // Two-digit years run from 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
  if (year.size() <= 2) y += y < 50 ? 2000 : 1900;  // epoch 1950
  return julianFromYmd(y, value(month), value(day));
}

bool dateDifference(std::int32_t to, std::int32_t from, DateSpan& span) {
  span = {};
  if (to <= 0 || from <= 0 || to < from) return false;
  Ymd a = ymdFromJulian(to), b = ymdFromJulian(from);
  // The last day of a month counts as day 0 of the next, so month ends of different lengths lie
  // whole months apart. From 31 January to 29 February 2024 becomes February 0 to March 0: one
  // month, no days.
  auto monthEndToZero = [](Ymd& d) {
    if (d.day == daysInMonth(d.year, d.month)) {
      d.day = 0;
      if (++d.month > 12) d.month = 1, ++d.year;
    }
  };
  monthEndToZero(a);
  monthEndToZero(b);
  if (a.day < b.day) {
    if (--a.month < 1) a.month = 12, --a.year;
    a.day += daysInMonth(a.year, a.month);
  }
  span.days = a.day - b.day;
  if (a.month < b.month) a.month += 12, --a.year;
  span.months = a.month - b.month;
  span.years = a.year - b.year;
  return true;
}

bool parsePeriod(std::string_view period, int& year, int& month) {
  std::string text = std::string(period) + ".01";
  std::int32_t d = textToDate(text, "aaaa.ll.zz");
  // textToDate accepts blanks as padding, so the date is written back and compared: "2024. 3"
  // parses but returns as "2024.03" and is refused. On failure year and month are left untouched.
  if (d == 0 || dateToText(d, "aaaa.ll") != period) return false;
  Ymd ymd = ymdFromJulian(d);
  year = ymd.year;
  month = ymd.month;
  return true;
}

std::string addPeriod(std::string_view period, int months) {
  // A period of nothing but dots and blanks is an unfilled one and comes back unchanged; a
  // malformed one gives an empty text.
  if (period.find_first_not_of(". ") == std::string_view::npos) return std::string(period);
  int year = 0, month = 0;
  if (!parsePeriod(period, year, month)) return "";
  long n = static_cast<long>(year) * 12 + month + months;
  long y = n / 12, m = n % 12;
  // December leaves remainder 0 and a quotient one year too high: 2024.12 is 24300, which divides
  // into 2025 and 0, and is put back to 2024 and 12.
  if (m == 0) m = 12, --y;
  if (y < 1 || y > 9999) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04ld.%02ld", y, m);
  return buf;
}

// Orthodox Easter, computed in the Julian calendar. For 2024, k is 10, d is 25 and e is 6; the sum
// 145 gives month 4 and day 22, and 13 days later is 5 May.
MovableFeasts movableFeasts(int year) {
  int a = year % 4, b = year % 7, k = year % 19;
  int d = (19 * k + 15) % 30;
  int e = (2 * a + 4 * b - d + 34) % 7;
  int month = (d + e + 114) / 31;
  int day = ((d + e + 114) % 31) + 1;
  MovableFeasts f;
  std::int32_t julianCalendarDate = julianFromYmd(year, month, day);
  if (julianCalendarDate == 0) return f;
  // Thirteen days is the gap between the Julian and Gregorian calendars from March 1900 to
  // February 2100.
  f.easter = julianCalendarDate + 13;
  f.easterMonday = f.easter + 1;
  f.pentecost = f.easter + 49;
  f.pentecostMonday = f.pentecost + 1;
  return f;
}

}  // namespace tools
