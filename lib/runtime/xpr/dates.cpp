/*
 * Converts between Julian Day Numbers, calendar dates and date texts, and reads the local clock.
 * Month arithmetic and texts split a day number with civilFromJulian(), and whatever builds a date
 * goes back through julianFromCivil(), whose range check turns an impossible date into kEmptyDate.
 * The short forms of dateToText() and dateFromText() take their format and epoch from settings()
 * and call the explicit forms. The only state kept between calls is the clock hook, which
 * localTimeNow() consults at each reading.
 */
#include "runtime/xpr/dates.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/value.hpp"

namespace rt::xpr {

namespace {

constexpr std::string_view kMonthNames[] = {"Ianuarie", "Februarie", "Martie",     "Aprilie",
                                            "Mai",      "Iunie",     "Iulie",      "August",
                                            "Septembrie", "Octombrie", "Noiembrie", "Decembrie"};
// Sunday comes first, so that the result of dayOfWeek() minus one is the index.
constexpr std::string_view kWeekdayNames[] = {"Duminica", "Luni",    "Marti",  "Miercuri",
                                              "Joi",      "Vineri",  "Sambata"};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Fills exactly `count` places from the right: 7 in two places gives "07", while 2024 in three
// gives "024", because digits that do not fit are dropped on the left.
void putDigits(std::string& out, int value, int count) {
  std::string digits(static_cast<std::size_t>(count), '0');
  for (int i = count - 1; i >= 0 && value > 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out += digits;
}

LocalTime systemLocalTime() {
  // One reading supplies both the calendar parts and the fraction, so they belong to the same
  // instant.
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  auto sinceEpoch = now.time_since_epoch();
  double fraction =
      std::chrono::duration<double>(sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch)).count();
  // The cast truncates toward zero, so a clock set before 1970 would give a negative fraction.
  if (fraction < 0) fraction = 0;
  LocalTime t;
  t.julianDay = julianFromCivil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  t.secondsOfDay = parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec + fraction;
  return t;
}

LocalTimeFn& clockHook() {
  static LocalTimeFn hook = nullptr;
  return hook;
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1..12 has 0 days; the test also keeps the table index in range.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::int32_t julianFromCivil(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return kEmptyDate;
  }
  // Years are counted from March, which puts the leap day last: January and February become months
  // 10 and 11 of the year before.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  // (153 * m + 2) / 5 is the number of days before month m, with March as 0. For 1 January 2000, y
  // = 6799 and m = 10: 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

CivilDate civilFromJulian(std::int32_t julianDay) {
  if (julianDay == kEmptyDate) return {};
  // Undoes julianFromCivil(): b counts centuries, d the years within one, m the months from March.
  // For 2451545, b = 67, d = 99, e = 306 and m = 10, which is 1 January 2000.
  std::int64_t a = static_cast<std::int64_t>(julianDay) + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  CivilDate out;
  out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  out.month = static_cast<int>(m + 3 - 12 * (m / 10));
  out.year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return out;
}

int dayOfWeek(std::int32_t julianDay) {
  if (julianDay == kEmptyDate) return 0;
  // The second modulo keeps a negative day number in 0..6. For 2451545 the remainder is 6, so the
  // answer is 7, Saturday.
  return static_cast<int>(((static_cast<std::int64_t>(julianDay) + 1) % 7 + 7) % 7) + 1;
}

std::int32_t addMonths(std::int32_t julianDay, int months) {
  if (julianDay == kEmptyDate) return kEmptyDate;
  CivilDate c = civilFromJulian(julianDay);
  // Counting months from 0 makes the year carry a plain division: January 2000 less one month is
  // 23999, giving year 1999 and month 12.
  long total = static_cast<long>(c.year) * 12 + (c.month - 1) + months;
  int year = static_cast<int>(total / 12);
  int month = static_cast<int>(total % 12) + 1;
  // Must come before `month` is used: a negative total leaves a negative remainder, and its year
  // is below 1.
  if (year < 1 || year > 9999) return kEmptyDate;
  int day = std::min(c.day, daysInMonth(year, month));
  return julianFromCivil(year, month, day);
}

std::string dateToSortable(std::int32_t julianDay) {
  if (julianDay == kEmptyDate) return std::string(8, ' ');
  CivilDate c = civilFromJulian(julianDay);
  std::string out;
  putDigits(out, c.year, 4);
  putDigits(out, c.month, 2);
  putDigits(out, c.day, 2);
  return out;
}

// Only the first eight characters are read; anything after them is ignored.
std::int32_t dateFromSortable(std::string_view text) {
  if (text.size() < 8) return kEmptyDate;
  int parts[3] = {0, 0, 0};
  static constexpr int kLengths[] = {4, 2, 2};
  std::size_t pos = 0;
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < kLengths[p]; ++i, ++pos) {
      char ch = text[pos];
      if (ch < '0' || ch > '9') return kEmptyDate;
      parts[p] = parts[p] * 10 + (ch - '0');
    }
  }
  return julianFromCivil(parts[0], parts[1], parts[2]);
}

std::string dateToText(std::int32_t julianDay) { return dateToText(julianDay, settings().effectiveDateFormat()); }

std::string dateToText(std::int32_t julianDay, std::string_view format) {
  CivilDate c = civilFromJulian(julianDay);
  bool empty = julianDay == kEmptyDate;
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size();) {
    char letter = lowerAscii(format[i]);
    if (letter != 'd' && letter != 'm' && letter != 'y') {
      out += format[i++];
      continue;
    }
    // The length of a run of one letter, in either case, sets how many digits are written.
    std::size_t run = 0;
    while (i + run < format.size() && lowerAscii(format[i + run]) == letter) ++run;
    i += run;
    int count = static_cast<int>(run);
    if (empty) {
      out.append(run, ' ');
    } else if (letter == 'd') {
      putDigits(out, c.day, count);
    } else if (letter == 'm') {
      putDigits(out, c.month, count);
    } else {
      putDigits(out, count >= 4 ? c.year : c.year % 100, count);
    }
  }
  return out;
}

std::int32_t dateFromText(std::string_view text) {
  const Settings& s = settings();
  return dateFromText(text, s.effectiveDateFormat(), s.epoch);
}

std::int32_t dateFromText(std::string_view text, std::string_view format, int epoch) {
  // The order of day, month and year in the format.
  char order[3];
  // The first appearance of each letter fixes its place; a format lacking one of the three cannot
  // be read.
  int found = 0;
  for (char ch : format) {
    char letter = lowerAscii(ch);
    if (letter != 'd' && letter != 'm' && letter != 'y') continue;
    bool seen = false;
    for (int i = 0; i < found; ++i) seen = seen || order[i] == letter;
    if (!seen && found < 3) order[found++] = letter;
  }
  if (found != 3) return kEmptyDate;
  int values[3] = {0, 0, 0};
  int digitCounts[3] = {0, 0, 0};
  int groups = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    if (groups == 3) return kEmptyDate;  // a fourth number: not a date
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Nine digits always fit an int; later ones are counted but not added, so a long run cannot
      // overflow.
      if (digitCounts[groups] < 9) values[groups] = values[groups] * 10 + (text[i] - '0');
      ++digitCounts[groups];
      ++i;
    }
    ++groups;
  }
  if (groups != 3) return kEmptyDate;
  int day = 0, month = 0, year = 0, yearDigits = 0;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'd') day = values[i];
    if (order[i] == 'm') month = values[i];
    if (order[i] == 'y') {
      year = values[i];
      yearDigits = digitCounts[i];
    }
  }
  // The number of digits typed decides, not the value: "0024" stays year 24. With epoch 1950, "49"
  // becomes 1949, is below the epoch and moves to 2049, while "50" stays 1950.
  if (yearDigits <= 2) {
    // SET EPOCH: the year falls in the hundred years starting at the epoch.
    year += (epoch / 100) * 100;
    if (year < epoch) year += 100;
  }
  return julianFromCivil(year, month, day);
}

std::string_view monthName(int month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }

std::string_view weekdayName(int dayOfWeek) {
  return dayOfWeek >= 1 && dayOfWeek <= 7 ? kWeekdayNames[dayOfWeek - 1] : "";
}

LocalTimeFn setLocalTimeHook(LocalTimeFn fn) {
  LocalTimeFn previous = clockHook();
  clockHook() = fn;
  return previous;
}

LocalTime localTimeNow() { return clockHook() ? clockHook()() : systemLocalTime(); }

}  // namespace rt::xpr
